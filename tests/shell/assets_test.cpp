/*
 * Checks the embedded asset table from lookup to policy: request paths go through find_asset,
 * entries are decompressed and compared with their recorded size or with source files on disk, and
 * script hashes are worked out a second time from the decompressed bytes. The disk comparisons
 * need ZRT_SOURCE_ROOT to be the tree the assets were packed from, with its npm packages
 * installed. The policy test joins the same hash list into the expected text, so a wrong list
 * shows in both tests. The last test leaves the assets and reads the app context and the update
 * settings.
 */
#include "shell/assets.h"

#include "launcher/launcher.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <zrt_version.h>

#include <algorithm>

using namespace zrt;
using namespace zrt::shell;
using ::testing::HasSubstr;

namespace {
std::filesystem::path source_root() { return ZRT_SOURCE_ROOT; }

// Builds a policy source expression by hand: 8 characters for the opening quote and prefix, 44 of
// base64 for the 32 digest bytes, and the closing quote, 53 in all.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // EVP_EncodeBlock writes a terminating NUL after the 44 characters, so the buffer needs at
    // least 45 bytes; the returned length leaves the NUL out.
    unsigned char text[64];
    int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)) + "'";
}
}  // namespace

TEST(Assets, EveryFileDecompressesToItsOwnBytes) {
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(embedded_assets().empty());
    for (const auto& asset : embedded_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        auto bytes = decompress(asset);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(bytes->size(), asset.size);
    }
    // Two different source files are both called bridge.js, so the bytes are compared to show that
    // each served path carries its own one.
    const struct { const char* served; const char* file; } files[] = {
        {"/test/bridge.js", "tests/shell/pages/bridge.js"},
        {"/shell/bridge.js", "src/shell/page/bridge.js"},
        {"/shell/dialogs.js", "src/shell/page/dialogs.js"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.served);
        auto page = find_asset(f.served);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(*decompress(*page), zrt::testing::read_text(source_root() / f.file));
    }
}

TEST(Assets, LooksPathsUpExactlyWithTheStartPageAtTheRoot) {
    // The query and fragment are cut off before the lookup, and an empty path counts as the root.
    // Beyond that the match is literal: letter case and the leading slash matter, and .. is not
    // resolved, so /test/../index.html finds nothing although it would lead to an existing asset.
    const struct { const char* request; const char* found; } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html?x=1#top", "/index.html"},
        {"/test/bridge.js", "/test/bridge.js"},
        {"/fonts/Geist.woff2", "/fonts/Geist.woff2"},
        {"/INDEX.HTML", nullptr},
        {"index.html", nullptr},
        {"/test/../index.html", nullptr},
        {"/missing.js", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const Asset* asset = find_asset(c.request);
        if (!c.found) {
            EXPECT_EQ(asset, nullptr);
        } else {
            ASSERT_NE(asset, nullptr);
            EXPECT_EQ(asset->path, c.found);
        }
    }
}

TEST(Assets, ServesTheFontsFromTheNpmPackageWithTheirTypes) {
    const struct { const char* path; const char* file; } fonts[] = {
        {"/fonts/Geist.woff2", "node_modules/geist/dist/fonts/geist-sans/Geist-Variable.woff2"},
        {"/fonts/GeistMono.woff2", "node_modules/geist/dist/fonts/geist-mono/GeistMono-Variable.woff2"},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.path);
        const Asset* asset = find_asset(f.path);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->mime, "font/woff2");
        EXPECT_EQ(*decompress(*asset), zrt::testing::read_text(source_root() / f.file));
        // The limit is on the stored stream, not on the decompressed bytes compared above.
        EXPECT_LE(asset->stream_size, asset->size + 5) << "already compressed: at most a few bytes longer";
    }
    EXPECT_EQ(find_asset("/index.html")->mime, "text/html; charset=utf-8");
    EXPECT_EQ(find_asset("/test/bridge.js")->mime, "text/javascript; charset=utf-8");
}

TEST(Assets, ScriptHashesCoverEveryEmbeddedScriptInAscendingOrder) {
    auto hashes = embedded_script_hashes();
    size_t scripts = 0;
    for (const auto& asset : embedded_assets()) {
        if (!asset.path.ends_with(".js")) continue;
        ++scripts;
        SCOPED_TRACE(std::string(asset.path));
        auto source = sha256_source(*decompress(asset));
        // Guards the helper too: an empty digest would give a text of only 9 characters, which
        // could never match.
        EXPECT_EQ(source.size(), 53u);
        EXPECT_NE(std::find(hashes.begin(), hashes.end(), source), hashes.end());
    }
    EXPECT_LE(hashes.size(), scripts) << "equal scripts share a hash";
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
}

TEST(Assets, ThePolicyListsTheDirectivesInOrderWithTheHashesInScriptSrc) {
    auto context = main::build_app_context();
    ASSERT_TRUE(context.ok());
    std::string policy = content_security_policy(*context);
    std::string hashes;
    // Each hash brings its own leading space, so the joined text can follow 'self' directly and an
    // empty list would add nothing.
    for (auto h : embedded_script_hashes()) hashes += " " + std::string(h);
    // Compared as one string, so an added host, a changed order or a trailing separator fails
    // here.
    EXPECT_EQ(policy,
              "default-src 'self'; "
              "connect-src 'self' ipc: http://ipc.localhost https://www.halvenor.com.br https://xqzbvhnrwkpdlmtyfcge.supabase.co"
              " http://127.0.0.1:*; "
              "img-src 'self' data: blob: asset: http://asset.localhost https://www.halvenor.com.br http://127.0.0.1:*; "
              "media-src 'self' blob: asset: http://asset.localhost https://xqzbvhnrwkpdlmtyfcge.supabase.co"
              " http://127.0.0.1:*; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self'" + hashes + "; "
              "base-uri 'none'; "
              "form-action 'none'");
    // The expected text above takes its hashes from the list under test; this one is computed from
    // a script's bytes, so it does not depend on that list.
    EXPECT_THAT(policy, HasSubstr(sha256_source(*decompress(*find_asset("/test/bridge.js")))));
}

TEST(AppContext, CarriesTheBuildsVersionAndOnlyHttpsUpdateFeeds) {
    auto context = main::build_app_context();
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(context->version, launcher_version);
    auto updater = launcher::updater_settings();
    ASSERT_FALSE(updater.endpoints.empty());
    for (const auto& url : updater.endpoints) EXPECT_TRUE(url.starts_with("https://")) << url;
}
