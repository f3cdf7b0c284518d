/*
 * Finds and unpacks interface files from tables linked into the program, and builds the page's
 * policy text from the context's directives and the script hash table. find_asset hands out a
 * pointer into the static table, which the caller must not free; decompress then unpacks that
 * entry into a new string on each call.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace zrt::shell {

namespace detail {
// Written at build time by zrt_pack_assets.
extern const Asset embedded_asset_table[];
extern const size_t embedded_asset_count;
extern const std::string_view embedded_script_hash_table[];
extern const size_t embedded_script_hash_count;
}  // namespace detail

std::span<const Asset> embedded_assets() { return {detail::embedded_asset_table, detail::embedded_asset_count}; }

std::span<const std::string_view> embedded_script_hashes() {
    return {detail::embedded_script_hash_table, detail::embedded_script_hash_count};
}

const Asset* find_asset(std::string_view request_path) {
    // "/app.js?v=2" becomes "/app.js"; with neither mark the search gives npos and the path stays
    // whole.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    auto assets = embedded_assets();
    // The binary search relies on the table's order and gives the first path not below the
    // request, so equality is still tested.
    auto found = std::lower_bound(assets.begin(), assets.end(), request_path,
                                  [](const Asset& a, std::string_view path) { return a.path < path; });
    if (found == assets.end() || found->path != request_path) return nullptr;
    return &*found;
}

Result<std::string> decompress(const Asset& asset) {
    std::string bytes(asset.size, '\0');
    // Passed in as the buffer's capacity, it comes back as the bytes written; a shorter file can
    // decode successfully, hence the size test.
    size_t decoded = asset.size;
    auto status = BrotliDecoderDecompress(asset.stream_size, asset.stream, &decoded,
                                          reinterpret_cast<uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return fail("recurso corrompido: " + std::string(asset.path));
    return bytes;
}

std::string content_security_policy(const main::AppContext& context) {
    std::string policy;
    for (const auto& [name, sources] : context.csp_directives) {
        if (!policy.empty()) policy += "; ";
        policy += name;
        for (const auto& source : sources) policy += " " + source;
        // Without a directive of exactly this name, the hashes appear nowhere.
        if (name == "script-src")
            for (auto hash : embedded_script_hashes()) policy += " " + std::string(hash);
    }
    return policy;
}

}  // namespace zrt::shell
