/*
 * Builds a short list of recent events from the plug-ins' log files, newest first. The log folder
 * is listed by modification time, old files are passed over, and the tail of each remaining file
 * is cut into lines. Fixed byte positions split a line into a sort key, a shown time and a text,
 * which is then dropped as noise or given a kind by the words it holds. The events of all files
 * are finally merged by sort key.
 */
#include "live/internal.h"

#include "base/files.h"
#include "base/owned.h"
#include "base/text.h"

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::live {

namespace {

constexpr size_t files_read = 6;
// One second more than a day, compared with >=: a file changed 86400 seconds ago is still read,
// one changed 86401 seconds ago is not.
constexpr std::int64_t newest_age_s = 86401;
constexpr size_t tail_bytes = 262'144;
constexpr size_t source_probe_bytes = 4096;

constexpr std::string_view noise_words[] = {"frame exact", "frame resampled", "diag ", "vram ociosa",
                                            "instance created", "frame preview"};

struct KindWords {
    std::initializer_list<std::string_view> words;
    const char* kind;
};
// The first group with a hit wins, so a line holding both "falha" and "pronto" is an error. Words
// are looked up in lower-cased text, so an entry with a capital letter would not match.
const KindWords kind_words[] = {
    {{"erro", "falha", "falhou", "não abriu", "not found"}, "err"},
    {{"crash"}, "err"},
    {{"lento", "reiniciando", "não saiu"}, "warn"},
    {{"sem resposta"}, "warn"},
    {{"pronto"}, "ok"},
    {{"aegp loaded"}, "ok"},
    {{"continuam valendo"}, "ok"},
};

struct LogFile {
    fs::path path;
    std::string name;
    struct timespec modified;
};

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The plug-ins' logs ("ae-…" or "ofx-…", ending ".log", any case), newest first.
std::vector<LogFile> log_files() {
    std::vector<LogFile> files;
    std::error_code ec;
    fs::directory_iterator it(logs_dir(), ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        std::string lower = lower_case(name);
        if (!(lower.starts_with("ae-") || lower.starts_with("ofx-")) || !lower.ends_with(".log")) continue;
        struct stat st;
        if (::stat(it->path().c_str(), &st) != 0) continue;
        files.push_back({it->path(), name, st.st_mtim});
    }
    std::stable_sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) { return later(a.modified, b.modified); });
    return files;
}

std::string source_of(const LogFile& file) {
    if (file.name.starts_with("ofx-")) return "DaVinci Resolve";
    if (read_file_tail(file.path, source_probe_bytes).find("[worker") != std::string::npos) return "Render em segundo plano";
    // The marker may stand before the last 4096 bytes, so the whole file is searched, but only
    // once the cheap look at the tail has found nothing.
    if (auto whole = read_file(file.path); whole && is_valid_utf8(*whole) && whole->find("[worker") != std::string::npos)
        return "Render em segundo plano";
    return "After Effects";
}

std::string kind_of(const std::string& lower) {
    for (const auto& group : kind_words)
        for (auto word : group.words)
            if (lower.find(word) != std::string::npos) return group.kind;
    return "info";
}

struct SortedEvent {
    std::string key;
    RelayoEvent event;
};

// A line cut inside a character at byte 8 or 12 cannot be split into its parts: it is skipped.
bool cuts_a_character(std::string_view line, size_t at) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80.
    return at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
}

}  // namespace

std::string read_file_tail(const fs::path& path, size_t n) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the fstat check then refuses
    // whatever is not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return {};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    off_t size = st.st_size;
    // A file of 300000 bytes with n = 262144 is read from 37856; one no longer than n is read from
    // 0.
    off_t start = size > off_t(n) ? size - off_t(n) : 0;
    std::string bytes(size_t(size - start), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, start + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    bytes.resize(got);
    // The window can open in the middle of a character, which leaves invalid bytes at the start
    // even when the file itself is valid UTF-8.
    return is_valid_utf8(bytes) ? bytes : valid_utf8(bytes);
}

std::vector<RelayoEvent> collect_recent_events(size_t limit) {
    auto files = log_files();
    if (files.size() > files_read) files.resize(files_read);
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());

    std::vector<SortedEvent> events;
    for (const auto& file : files) {
        // An old file is passed over, but still counts among the six.
        if (file.modified.tv_sec <= now && now - file.modified.tv_sec >= newest_age_s) continue;
        std::string source = source_of(file);
        std::string tail = read_file_tail(file.path, tail_bytes);
        for (auto line : split(tail, '\n')) {
            if (line.size() <= 13 || line[2] != ':') continue;
            if (cuts_a_character(line, 8) || cuts_a_character(line, 12)) continue;
            // "12:34:56.789 [t42] worker pronto" gives the key "12:34:56.789", the time
            // "12:34:56", the text "worker pronto" and the kind "ok". The lower-cased copy serves
            // matching only; the event keeps the original case.
            std::string text(trim(line.substr(12)));
            if (text.starts_with("[t"))
                if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
            std::string lower = lower_case(text);
            if (std::any_of(std::begin(noise_words), std::end(noise_words),
                            [&](std::string_view w) { return lower.find(w) != std::string::npos; }))
                continue;
            events.push_back({std::string(line.substr(0, 12)),
                              {std::string(line.substr(0, 8)), source, std::move(text), kind_of(lower)}});
        }
    }
    // Sorted upwards and then walked from the back. Because the sort is stable, of two lines in
    // one file with the same key the later one comes out first.
    std::stable_sort(events.begin(), events.end(), [](const SortedEvent& a, const SortedEvent& b) { return a.key < b.key; });
    std::vector<RelayoEvent> newest;
    for (auto it = events.rbegin(); it != events.rend() && newest.size() < limit; ++it) newest.push_back(std::move(it->event));
    return newest;
}

}  // namespace zrt::live
