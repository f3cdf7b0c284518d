#pragma once

#include "main/startup.h"
#include "base/guarded.h"
#include "shell/file_scope.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrt::shell {

// A satisfiable byte range, both ends included.
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// How a `Range` header applies to a file of `size` bytes.
struct RangeAnswer {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    ByteRange range;
};

// Reads "bytes=a-b", "bytes=a-" and "bytes=-n". A header that is not a single byte range (another
// unit, several ranges, garbage) is ignored and the whole file is served, as HTTP allows.
RangeAnswer parse_range(std::string_view header, uint64_t size);

// The local-file scope: folders whose files the page may load through `asset://`. It only grows.
class LocalFiles final : public main::LocalFileScope {
public:
    // Adds the folder, made absolute (and resolved through links when it exists). `recursive`
    // allows everything below it, otherwise only the files directly inside.
    Result<void> allow_directory(const std::filesystem::path& dir, bool recursive) override;

    // Opens the file that a decoded request path names (see `open_in_scope`).
    OpenedFile open(std::string_view path) const;

    // The folders allowed so far.
    std::vector<ScopeRoot> roots() const;

private:
    Guarded<std::vector<ScopeRoot>> m_roots;
};

// The answer to one `asset://` request, before it becomes a web-engine response.
struct LocalResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    UniqueFd fd;  // positioned at `offset`
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string header(std::string_view name) const;
};

// The largest part that does not reach the end of the file served in one answer.
inline constexpr uint64_t max_bounded_part = 16u << 20;

// Serves the `asset://localhost/...` path (still percent-encoded) with its `Range` header, if any.
LocalResponse serve_local_file(const LocalFiles& scope, std::string_view url_path, std::string_view range);

// The type of a local file by its extension (media, images, text); "application/octet-stream" otherwise.
std::string_view local_mime_type(const std::filesystem::path& path);

}  // namespace zrt::shell
