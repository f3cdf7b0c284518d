#include "shell/file_scope.h"

#include "base/regular_file.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::shell {

namespace fs = std::filesystem;

namespace {

// Unreserved in a file address besides letters and digits; "/" is encoded like the rest.
constexpr std::string_view unreserved = "-_.!~*'()";

// True when `path` is `root` itself or lies below it (whole components only).
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin(), r = root.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Where an absolute path leads once every link on it is followed, as the kernel would: the real
// path when it exists, otherwise the real place of its deepest existing part followed by the rest.
// A link to a missing file thus lands where its target would be, so a refusal never tells whether
// something exists outside the scope. None for a link loop or a part that cannot be looked at.
std::optional<fs::path> follow_links(const fs::path& path) {
    // Plain text, one component appended at a time: a path object re-splits itself on every
    // join, which makes a deep path cost its depth squared in time and memory.
    std::vector<std::string_view> ahead;  // components still to walk, the next one last
    std::deque<std::string> targets;       // the link texts that `ahead` points into (kept in place)
    auto push_parts = [&](std::string_view text) {
        auto parts = split(text, '/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (!it->empty() && *it != ".") ahead.push_back(*it);
    };
    push_parts(path.native());
    std::string real = "/";
    bool missing = false;
    int links = 0;
    while (!ahead.empty()) {
        std::string_view part = ahead.back();
        ahead.pop_back();
        if (part == "..") {
            real.erase(std::max<size_t>(real.rfind('/'), 1));
            continue;
        }
        size_t parent_size = real.size();
        if (real.size() > 1) real += '/';
        real += part;
        struct stat info {};
        if (missing || ::lstat(real.c_str(), &info) != 0) {
            if (!missing && errno != ENOENT && errno != ENOTDIR) return std::nullopt;
            missing = true;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) continue;
        if (++links > 40) return std::nullopt;
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(real.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
        target.resize(static_cast<size_t>(length));
        real.resize(target.front() == '/' ? 1 : parent_size);
        targets.push_back(std::move(target));
        push_parts(targets.back());
    }
    return fs::path(real);
}

}  // namespace

std::string file_url(std::string_view path) { return "asset://localhost/" + percent_encode(path, unreserved); }

std::optional<std::string> path_of_url_path(std::string_view url_path) {
    auto path = percent_decode(url_path.substr(0, url_path.find_first_of("?#")));
    if (!path) return std::nullopt;
    if (path->size() >= 2 && (*path)[0] == '/' && (*path)[1] == '/') path->erase(0, 1);  // "/" + encoded "/..."
    return path;
}

std::optional<std::string> path_of_file_url(std::string_view url) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    return path_of_url_path(url.substr(prefix.size() - 1));
}

bool scope_allows(const std::vector<ScopeRoot>& roots, const fs::path& real) {
    return std::any_of(roots.begin(), roots.end(), [&](const ScopeRoot& root) {
        if (root.recursive) return is_within(real, root.dir) && real != root.dir;
        return real.parent_path() == root.dir;
    });
}

OpenedFile open_in_scope(const std::vector<ScopeRoot>& roots, std::string_view path) {
    OpenedFile file;
    file.status = 403;
    fs::path requested(path);
    if (!requested.is_absolute()) return file;
    // Missing or not, a place outside the scope is refused alike.
    auto real = follow_links(requested);
    if (!real || !scope_allows(roots, *real)) return file;
    auto opened = open_regular_file(*real, LinkRule::RefuseAny);
    if (opened.fd < 0) {
        // A folder counts as missing; a FIFO, device or socket is never opened.
        bool missing = opened.directory || (!opened.not_regular && (opened.error == ENOENT || opened.error == ENOTDIR));
        file.status = missing ? 404 : 403;
        return file;
    }
    file.fd.reset(opened.fd);
    struct stat info {};
    if (fstat(file.fd.get(), &info) != 0) return file;
    file.size = static_cast<uint64_t>(info.st_size);
    file.path = *real;
    file.status = 200;
    return file;
}

std::string encode_scope(const std::vector<ScopeRoot>& roots) {
    std::string text;
    for (const auto& root : roots) {
        if (!text.empty()) text += ';';
        text += root.recursive ? 'r' : 'd';
        text += percent_encode(root.dir.native(), unreserved);
    }
    return text;
}

std::vector<ScopeRoot> decode_scope(std::string_view text) {
    std::vector<ScopeRoot> roots;
    while (!text.empty()) {
        auto end = text.find(';');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (entry.empty() || (entry[0] != 'r' && entry[0] != 'd')) continue;
        auto dir = percent_decode(entry.substr(1));
        if (!dir || dir->empty() || (*dir)[0] != '/') continue;
        roots.push_back({fs::path(*dir), entry[0] == 'r'});
    }
    return roots;
}

}  // namespace zrt::shell
