/*
 * Checks the files served under /lumora/. Script and stylesheet names carry an eight-character
 * hash that changes between builds, so the tests read the names out of the page, look them up, and
 * then search the whole table for scripts that should not be there. The second test compares the
 * logo and fonts with the launcher's entries, which must share the same stored data.
 */
#include "shell/assets.h"

#include <gmock/gmock.h>

#include <regex>

using namespace zrt;
using namespace zrt::shell;

namespace {

// Gives an empty string both for an unknown path and for a failed decompression, so one check for
// emptiness covers the lookup and the data.
std::string served(std::string_view path) {
    const Asset* asset = find_asset(path);
    if (!asset) return {};
    auto bytes = decompress(*asset);
    return bytes ? *bytes : std::string();
}

}  // namespace

TEST(LumoraAssets, ThePageNamesItsContentHashedBundleAndTheLoadersAreScriptsToo) {
    std::string page = served("/lumora/index.html");
    ASSERT_FALSE(page.empty());
    std::smatch found;
    // The matches point into page, so it has to stay unchanged for as long as found is read.
    ASSERT_TRUE(std::regex_search(page, found, std::regex(R"(src="(assets/main-[A-Z0-9]{8}\.js)\")")));
    EXPECT_FALSE(served("/lumora/" + found[1].str()).empty());
    ASSERT_TRUE(std::regex_search(page, found, std::regex(R"(href="(assets/lumora-[A-Z0-9]{8}\.css)\")")));
    EXPECT_EQ(find_asset("/lumora/" + found[1].str())->mime, "text/css; charset=utf-8");
    // The plain name would mean that a reference was left without its hash.
    EXPECT_EQ(page.find("assets/main.js"), std::string::npos);

    std::vector<std::string> scripts;
    for (const auto& asset : embedded_assets()) {
        std::string path(asset.path);
        if (!path.starts_with("/lumora/assets/")) continue;
        EXPECT_TRUE(path.ends_with(".js") || path.ends_with(".css")) << path;
        if (!path.ends_with(".js")) continue;
        scripts.push_back(path);
        EXPECT_EQ(asset.mime, "text/javascript; charset=utf-8");
        std::string text = served(path);
        // The script-src directive does not grant 'unsafe-eval', so code built from text at run
        // time would be blocked in the page.
        EXPECT_FALSE(std::regex_search(text, std::regex(R"(\beval\s*\(|new\s+Function\s*\()"))) << path;
    }
    // Counts full matches of one name with its hash. Each of the three names must occur once, and
    // together with the total of three this rules out any further script.
    auto named = [&](const char* prefix) {
        return std::count_if(scripts.begin(), scripts.end(), [&](const std::string& s) {
            return std::regex_match(s, std::regex(std::string("/lumora/assets/") + prefix + "-[A-Z0-9]{8}\\.js"));
        });
    };
    EXPECT_EQ(named("main"), 1);
    EXPECT_EQ(named("FBXLoader"), 1);
    EXPECT_EQ(named("OBJLoader"), 1);
    EXPECT_EQ(scripts.size(), 3u) << "one main script and two loaders, no shared chunk";
    // Every one of them is in the policy: the packer lists the bundle's folder when it runs.
    auto hashes = embedded_script_hashes();
    // At least, because the list also covers the scripts outside this folder.
    EXPECT_GE(hashes.size(), scripts.size());
    EXPECT_EQ(find_asset("/lumora/src/main.js"), nullptr) << "sources are not served";
}

TEST(LumoraAssets, TheLogoAndFontsShareTheLaunchersStreams) {
    const struct { const char* lumora; const char* launcher; } pairs[] = {
        {"/lumora/logo-mark.png", "/assets/logo-mark.png"},
        {"/lumora/fonts/Geist.woff2", "/fonts/Geist.woff2"},
        {"/lumora/fonts/GeistMono.woff2", "/fonts/GeistMono.woff2"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.lumora);
        const Asset* a = find_asset(p.lumora);
        const Asset* b = find_asset(p.launcher);
        // Needed before the comparison of contents as well: two unknown paths would both give an
        // empty string and look equal.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->stream, b->stream);
        EXPECT_EQ(served(p.lumora), served(p.launcher));
    }
    EXPECT_EQ(find_asset("/lumora/logo-mark.png")->mime, "image/png");
}
