/*
 * Serves pictures and file lists to the footage logger, and empties its cache. A viewer frame is
 * made on request by the analyzer, written to a still in the cache, read back and deleted; a
 * thumbnail is read from a folder already there. Both go back as base64 text. The folder scan
 * walks a tree with an explicit stack and keeps the names whose extension is in the shared video
 * table.
 */
#include "decupador/decupador.h"

#include "base/base64.h"
#include "base/beneath.h"
#include "base/files.h"
#include "base/owned.h"
#include "base/text.h"
#include "platform/tool_output.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::decupador {

namespace {

// A threshold, not an exact limit: the walk goes on at 5000 files and stops at 5001 or more. With
// 4900 found, a next folder holding 300 gives a list of 5200.
constexpr size_t scan_cap = 5000;

using DirStream = Owned<DIR, closedir>;

// A fresh still file per request: two requests at once never read each other's picture.
fs::path new_still_path(const fs::path& cache) {
    // The process id separates two running programs that share the cache; the atomic counter
    // separates threads of this one.
    static std::atomic<std::uint64_t> counter{0};
    return cache / ("viewer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".jpg");
}

// The path's parts without empty and "." ones, so "a//b/./c/" and "a/b/c" compare equal.
std::vector<std::string> path_parts(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path)
        if (!part.empty() && part != ".") parts.push_back(part.string());
    return parts;
}

// Compares text only and resolves nothing on disk. With parent `/c/a`, `/c/a/x/` passes,
// `/c/a/x/y` is one part too deep, and `/c/a/..` has the right length but is refused for its last
// part.
bool directly_inside(const fs::path& folder, const fs::path& parent) {
    auto inner = path_parts(folder);
    auto outer = path_parts(parent);
    if (inner.size() != outer.size() + 1) return false;
    if (!std::equal(outer.begin(), outer.end(), inner.begin())) return false;
    return inner.back() != "..";
}

bool is_video_name(std::string_view name) {
    // Refuses `._clip.mp4`, the form macOS gives its companion metadata files. Below, a name whose
    // only dot comes first, such as `.mp4`, counts as having no extension.
    if (name.starts_with("._")) return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    auto extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return false;
    std::string lower(extension);
    // Lowers ASCII letters only, so the result does not depend on the locale: `MP4` matches `mp4`.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    const auto& table = video_extensions();
    return std::find(table.begin(), table.end(), lower) != table.end();
}

bool is_folder_following_links(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> extract_viewer_frame(const std::string& clip, std::int64_t frame, std::int64_t max_width) {
    auto analyzer = ZRT_TRY(analyzer_path());
    fs::path still = new_still_path(decupador_cache_dir());
    auto remove_still = [&] {
        std::error_code ec;
        fs::remove(still, ec);
    };
    // A process id can come round again, so a still left under this name by an earlier process
    // must not pass for this run's picture. The guard then deletes the new one on every way out.
    remove_still();
    ScopeGuard cleanup(remove_still);
    auto run = ZRT_TRY(platform::run_captured(
        analyzer, {"frame", clip, "--frame", std::to_string(frame), "--out", still.string(), "--maxw",
                   std::to_string(max_width)}));
    std::string out = lossy_utf8(run.out);
    // An error line wins over the picture: its text after `error ` is the answer, and the still is
    // not read.
    for (std::string_view line : platform::split_output_lines(out))
        if (line.size() >= 6 && line.starts_with("error ")) return fail(std::string(line.substr(6)));
    auto bytes = ZRT_TRY(read_file(still));
    return base64_encode(bytes);
}

Result<std::string> read_thumbnail(const std::string& folder, std::int64_t index) {
    fs::path cache = decupador_cache_dir();
    if (!directly_inside(folder, cache)) return fail("pasta de miniaturas inválida");
    char name[32];
    // A negative index reads as 0, and 7 gives `000007.jpg`. The widest 64-bit index takes 19
    // digits, which with `.jpg` and the terminator still fits the buffer.
    std::snprintf(name, sizeof name, "%06lld.jpg", static_cast<long long>(std::max<std::int64_t>(index, 0)));
    // The text says "inside the cache"; where the folder really is decides: the file is opened
    // from the cache without following a link, so a link planted there leads nowhere.
    UniqueFd root(::open(cache.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return fail("miniatura não encontrada");
    // `back()` needs at least one part, which the `directly_inside` test above guarantees.
    std::string relative = path_parts(folder).back() + "/" + name;
    UniqueFd file(open_beneath(root.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, Resolve::NoLinks));
    if (!file) return fail("miniatura não encontrada");
    auto bytes = read_open_file(file.get());
    if (!bytes) return fail("miniatura não encontrada");
    return base64_encode(*bytes);
}

const std::vector<std::string>& video_extensions() {
    // Entries are lower case and carry no dot, because `is_video_name` lowers the extension and
    // cuts the dot before comparing.
    static const std::vector<std::string> table = {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp"};
    return table;
}

std::vector<std::string> scan_video_folder(const fs::path& root) {
    std::vector<std::string> found;
    // Folders by what they resolve to, so a link back up the tree ends the walk there.
    std::set<std::pair<dev_t, ino_t>> entered;
    std::vector<std::string> stack{root.string()};
    while (!stack.empty()) {
        std::string folder = std::move(stack.back());
        stack.pop_back();
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // The identity comes from the open descriptor, so it belongs to the very folder about to
        // be read. A folder that cannot be opened, or was entered before by another path, is
        // skipped without ending the scan.
        if (!fd || ::fstat(fd.get(), &st) != 0 || !entered.emplace(st.st_dev, st.st_ino).second) continue;
        // On success the stream owns the descriptor, hence the release below, without which it
        // would be closed twice. On failure `fd` still closes it.
        DirStream dir(::fdopendir(fd.get()));
        if (!dir) continue;
        (void)fd.release();
        std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string path = prefix + entry->d_name;
            // Links are followed to see whether they lead to a folder, and some file systems
            // report no type at all; only these two cases cost an extra `stat`.
            bool is_folder = entry->d_type == DT_DIR ||
                             ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && is_folder_following_links(path));
            if (is_folder)
                stack.push_back(std::move(path));
            else if (is_video_name(name))
                found.push_back(valid_utf8(path));
        }
        // Tested between folders only: the last folder read is always taken whole.
        if (found.size() > scan_cap) break;
    }
    // Neither `readdir` nor the stack gives a useful order; sorting makes the list repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

Result<void> write_export_file(const fs::path& path, std::string_view content) {
    auto written = write_file_atomic(path, content);
    if (!written) return fail("não consegui gravar: " + written.error());
    return success();
}

Result<std::string> clear_analysis_cache() {
    fs::path cache = decupador_cache_dir();
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // Entries are collected before the first removal, so the folder does not change while it is
    // being read. If reading breaks off midway, those already collected are still removed.
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec && entries.empty()) return fail(ec.message());
    std::int32_t removed = 0;
    for (const auto& entry : entries) {
        std::error_code gone;
        // A link to a folder is removed as a link; its target is left alone.
        if (entry.is_directory(gone) && !entry.is_symlink(gone))
            fs::remove_all(entry.path(), gone);
        else
            fs::remove(entry.path(), gone);
        // Counts top-level entries: a folder with 200 pictures adds one.
        if (!gone) ++removed;
    }
    return std::to_string(removed) + " arquivos de análise apagados.";
}

}  // namespace zrt::decupador
