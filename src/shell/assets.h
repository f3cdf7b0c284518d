#pragma once

#include "main/app_context.h"
#include "base/result.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zrt::shell {

// One embedded interface file: its path ("/index.html"), its type, and its bytes as one brotli stream.
struct Asset {
    std::string_view path;
    std::string_view mime;
    const unsigned char* stream = nullptr;
    size_t stream_size = 0;
    size_t size = 0;  // of the file itself
};

// Every embedded file, sorted by path.
std::span<const Asset> embedded_assets();

// The file served for a request path: "/" gives "/index.html"; a query or fragment is ignored.
// Null when no file has that path.
const Asset* find_asset(std::string_view request_path);

// The file's bytes. Fails with "recurso corrompido: <path>" when the stream does not decode to its size.
Result<std::string> decompress(const Asset& asset);

// The `'sha256-<Base64>'` sources of every embedded script, in ascending order.
std::span<const std::string_view> embedded_script_hashes();

// The page's policy text: each directive with its sources, joined by "; ", with the script hash
// sources added to `script-src`.
std::string content_security_policy(const main::AppContext& context);

}  // namespace zrt::shell
