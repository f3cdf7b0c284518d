/*
 * Answers requests for local files, including HTTP byte ranges. serve_local_file decodes the
 * address, opens the file through LocalFiles, which applies the scope rules, then lets parse_range
 * choose the bytes and returns status, headers and a positioned descriptor. The folder list is the
 * only shared state and is reached under its lock. A folder has to be allowed before files in it
 * can be served.
 */
#include "shell/local_files.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace zrt::shell {

namespace fs = std::filesystem;

namespace {

// Accepts decimal digits only and the whole text must be used up: a sign, a space or a value
// beyond 64 bits gives none instead of a partial or wrapped number.
std::optional<uint64_t> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// HTTP's optional white space around a header's parts.
std::string_view trim_ows(std::string_view text) { return trim(text, " \t"); }

}  // namespace

// Both ends of the resulting range are inclusive: "bytes=500-999" on a file of 800 bytes gives 500
// to 799. A header that is malformed, in another unit or names several ranges gets the default
// answer; Unsatisfiable is kept for well-formed ranges that select no byte.
RangeAnswer parse_range(std::string_view header, uint64_t size) {
    header = trim_ows(header);
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit) return {};
    auto spec = trim_ows(header.substr(unit.size()));
    if (spec.find(',') != std::string_view::npos) return {};
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    auto first_text = trim_ows(spec.substr(0, dash)), last_text = trim_ows(spec.substr(dash + 1));
    RangeAnswer answer{RangeAnswer::Kind::Part, {}};
    if (first_text.empty()) {  // the last n bytes
        auto suffix = parse_number(last_text);
        if (!suffix) return {};
        // The test for an empty file also keeps `size - 1` below from wrapping around.
        if (*suffix == 0 || size == 0) return {RangeAnswer::Kind::Unsatisfiable, {}};
        // For 2000 bytes "bytes=-500" gives 1500 to 1999. A suffix longer than the file is cut to
        // its size, so 300 bytes give 0 to 299.
        answer.range = {size - std::min(*suffix, size), size - 1};
        return answer;
    }
    auto first = parse_number(first_text);
    if (!first) return {};
    std::optional<uint64_t> last = size ? size - 1 : 0;
    if (!last_text.empty()) {
        last = parse_number(last_text);
        // The order is compared before the end is clamped. For 800 bytes "900-950" would otherwise
        // become 900 to 799 and look malformed, while it has to reach the Unsatisfiable check.
        if (!last || *last < *first) return {};
        *last = std::min(*last, size ? size - 1 : 0);
    }
    if (*first >= size) return {RangeAnswer::Kind::Unsatisfiable, {}};
    answer.range = {*first, *last};
    return answer;
}

// Links are resolved because open_in_scope compares real paths with the roots; a root stored
// through a link would match nothing. A folder that cannot be resolved, such as one not created
// yet, is stored in its lexically normalized form.
Result<void> LocalFiles::allow_directory(const fs::path& dir, bool recursive) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) return fail("pasta inválida: " + dir.string() + ": " + ec.message());
    fs::path real = fs::canonical(absolute, ec);
    if (ec) real = absolute.lexically_normal();
    m_roots.with_lock([&](auto& roots) { roots.push_back({real, recursive}); });
    return success();
}

OpenedFile LocalFiles::open(std::string_view path) const { return open_in_scope(roots(), path); }

std::vector<ScopeRoot> LocalFiles::roots() const {
    // Returns a copy, so the lock is not held during the slow file system work that follows in
    // open.
    return m_roots.with_lock([](const auto& roots) { return roots; });
}

std::string LocalResponse::header(std::string_view name) const {
    // Names are compared exactly, letter case included, and the first match wins; an absent header
    // gives an empty string.
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return {};
}

std::string_view local_mime_type(const fs::path& path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".mp4", "video/mp4"},     {".m4v", "video/mp4"},   {".mov", "video/quicktime"},
        {".webm", "video/webm"},   {".mkv", "video/x-matroska"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},   {".png", "image/png"},   {".webp", "image/webp"},
        {".gif", "image/gif"},     {".svg", "image/svg+xml"}, {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},    {".m4a", "audio/mp4"},   {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The path passed by serve_local_file is the resolved one, so for a link the type follows the
    // target's extension, not the link's.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto [known, type] : types)
        if (ext == known) return type;
    return "application/octet-stream";
}

LocalResponse serve_local_file(const LocalFiles& scope, std::string_view url_path, std::string_view range) {
    LocalResponse response;
    auto path = path_of_url_path(url_path);
    if (!path) {
        response.status = 403;
        return response;
    }
    OpenedFile file = scope.open(*path);
    if (file.status != 200) {
        response.status = file.status;
        return response;
    }
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Content-Type", std::string(local_mime_type(file.path)));
    auto answer = parse_range(range, file.size);
    if (answer.kind == RangeAnswer::Kind::Unsatisfiable) {
        response.status = 416;
        // Tells the client the real size, so it can ask again with a range that fits.
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file.size));
        return response;
    }
    response.offset = 0;
    response.length = file.size;
    // The cap applies only when the part stops short of the file's last byte; one that reaches the
    // end keeps its full length. Length and Content-Range are computed after the cap, so they
    // describe what is really sent: 0 to 99 is 100 bytes.
    if (answer.kind == RangeAnswer::Kind::Part) {
        response.status = 206;
        response.offset = answer.range.first;
        // A bounded part is read into memory by the shell: keep it small (a client asks again for the rest).
        if (answer.range.last + 1 < file.size)
            answer.range.last = std::min(answer.range.last, answer.range.first + max_bounded_part - 1);
        response.length = answer.range.last - answer.range.first + 1;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(answer.range.first) + "-" +
                                                           std::to_string(answer.range.last) + "/" +
                                                           std::to_string(file.size));
    }
    response.headers.emplace_back("Content-Length", std::to_string(response.length));
    // Moves the descriptor to the first byte to send. If that fails, the response is rebuilt from
    // scratch so that none of the headers gathered so far go out with the 500.
    if (lseek(file.fd.get(), static_cast<off_t>(response.offset), SEEK_SET) < 0) {
        response = LocalResponse();
        response.status = 500;
        return response;
    }
    response.fd = std::move(file.fd);
    return response;
}

}  // namespace zrt::shell
