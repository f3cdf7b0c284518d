#pragma once

// The local-file scope's path rules, shared by the `asset` scheme handler of the window and the
// media player's `asset` source, which the web engine loads into its own (unsanitized) process.
// Beside the standard library and POSIX only base's holders and text helpers, which the module
// compiles in itself: it links nothing else of the program.

#include "base/owned.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrt::shell {

// The environment variable through which the web engine's processes, started after the scope is
// set up, learn its folders (see `encode_scope`).
inline constexpr const char* scope_variable = "ZRT_ASSET_SCOPE";

// The `asset://localhost/` address of an absolute path, every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( )
// escaped (what the page's `fileUrl` gives).
std::string file_url(std::string_view path);

// The file path that the path piece of an `asset://localhost/...` address names (still
// percent-encoded, from its "/" on; a query or fragment is dropped). Null for a broken escape.
std::optional<std::string> path_of_url_path(std::string_view url_path);

// The same for a whole address; null for another scheme or host.
std::optional<std::string> path_of_file_url(std::string_view url);

// A folder of the scope: real and absolute. `recursive` allows everything below it, otherwise
// only the files directly inside.
struct ScopeRoot {
    std::filesystem::path dir;
    bool recursive = false;
    bool operator==(const ScopeRoot&) const = default;
};

// True when the real path is a file position that one of the roots allows.
bool scope_allows(const std::vector<ScopeRoot>& roots, const std::filesystem::path& real);

// A file opened for serving, or the status of the refusal.
struct OpenedFile {
    UniqueFd fd;
    uint64_t size = 0;
    std::filesystem::path path;
    int status = 200;  // 403 outside the scope, 404 missing inside it
};

// Opens the regular file that a decoded request path names: real path first, then a check at a
// path-component boundary against every root, then an open that follows no link.
OpenedFile open_in_scope(const std::vector<ScopeRoot>& roots, std::string_view path);

// The roots as one line: entries separated by ';', each 'r' (recursive) or 'd' followed by the
// folder percent-encoded like `file_url`. Decoding skips an entry that is not of this form or
// not absolute.
std::string encode_scope(const std::vector<ScopeRoot>& roots);
std::vector<ScopeRoot> decode_scope(std::string_view text);

}  // namespace zrt::shell
