/*
 * Tests ops::extract_zip with archives made on the spot: a test builds a zip from a list of
 * entries, unpacks it into a temporary folder and looks at the disk or at the error. An entry
 * holds a name, its content, whether it is a link, a mode and how often the content is repeated;
 * for a link the content is its target. Beyond plain unpacking, the tests cover entries and links
 * that lead out of the target folder, limits on size and number, and large entries written by
 * helper threads.
 */
#include "ops/ops.h"
#include "ops/zip_maker.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zrt;
using zrt::testing::make_zip;
using zrt::testing::ZipEntry;
using zrt::testing::read_text;
using zrt::testing::TempDir;
using ::testing::StartsWith;
namespace fs = std::filesystem;

TEST(Archive, UnpacksFoldersFilesLinksAndModes) {
    TempDir dir;
    make_zip(dir / "X.zip", {{"X.plugin/", ""},
                             {"X.plugin/Contents/MacOS/x", "binary", false, 0755},
                             {"X.plugin/Contents/Info.plist", "<plist/>"},
                             {"X.plugin/Contents/Current", "MacOS", true},
                             {"__MACOSX/X.plugin/._x", "fork"}});
    fs::create_directories(dir / "out");
    auto r = ops::extract_zip(dir / "X.zip", dir / "out");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_text(dir / "out/X.plugin/Contents/MacOS/x"), "binary");
    EXPECT_EQ(read_text(dir / "out/X.plugin/Contents/Info.plist"), "<plist/>");
    EXPECT_TRUE(fs::is_symlink(dir / "out/X.plugin/Contents/Current"));
    // Read through the link Current, whose target MacOS is relative to the folder the link lies
    // in.
    EXPECT_EQ(read_text(dir / "out/X.plugin/Contents/Current/x"), "binary");
    EXPECT_NE(fs::status(dir / "out/X.plugin/Contents/MacOS/x").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(dir / "out/__MACOSX"));
}

TEST(Archive, EntriesLeavingTheFolderAreRefused) {
    const struct { const char* what; std::vector<ZipEntry> entries; } cases[] = {
        {"absolute path", {{"/tmp/zrt-escape-abs", "x"}}},
        {"climbing path", {{"a/../../escape", "x"}}},
        {"absolute link", {{"a/link", "/etc", true}}},
        {"link climbing out", {{"a/link", "../../escape", true}}},
        {"write through a link", {{"a/", ""}, {"a/inner", ".", true}, {"a/inner/f", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_zip(dir / "evil.zip", c.entries);
        // Unpacking two folders down keeps an escape within the temporary folder, where it can be
        // seen: a/../../escape from out/deep would land at out/escape.
        fs::create_directories(dir / "out/deep");
        EXPECT_FALSE(ops::extract_zip(dir / "evil.zip", dir / "out/deep").ok());
        EXPECT_FALSE(fs::exists(dir / "out/escape"));
        EXPECT_FALSE(fs::exists(dir / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/zrt-escape-abs"));
    }
}

// Two ways to fail: a file that exists but is no archive, and a path where nothing exists.
TEST(Archive, ABrokenArchiveFails) {
    TempDir dir;
    zrt::testing::write_text(dir / "bad.zip", "not a zip at all");
    fs::create_directories(dir / "out");
    EXPECT_FALSE(ops::extract_zip(dir / "bad.zip", dir / "out").ok());
    EXPECT_FALSE(ops::extract_zip(dir / "missing.zip", dir / "out").ok());
}

TEST(Archive, ABundleWhoseLinksStayInsideUnpacksWithItsLinks) {
    TempDir dir;
    // The link up climbs three folders from Resources, through A and Versions to X.framework, and
    // so stays inside. bin goes through Current to Versions/A/bin.
    make_zip(dir / "X.zip", {{"X.framework/Versions/A/bin", "code", false, 0755},
                             {"X.framework/Versions/Current", "A", true},
                             {"X.framework/bin", "Versions/Current/bin", true},
                             {"X.framework/Versions/A/Resources/up", "../../..", true}});
    fs::create_directories(dir / "a/b/c/d/e/out");
    auto r = ops::extract_zip(dir / "X.zip", dir / "a/b/c/d/e/out");
    ASSERT_TRUE(r.ok()) << r.error();
    auto out = dir / "a/b/c/d/e/out";
    EXPECT_EQ(fs::read_symlink(out / "X.framework/Versions/Current"), "A");
    EXPECT_EQ(read_text(out / "X.framework/bin"), "code") << "a chain of links that ends inside";
    EXPECT_TRUE(fs::is_symlink(out / "X.framework/Versions/A/Resources/up"));
}

TEST(Archive, ChainedLinksAreJudgedByWhereTheyReallyLead) {
    // Each link's text stays inside when read on its own; followed together they climb out.
    const struct { const char* what; std::vector<ZipEntry> entries; const char* reads; } cases[] = {
        {"climbing through another link",
         {{"X/a/b/up", "../..", true}, {"X/a/b/esc", "up/../../..", true}, {"X/s", "a/b/esc/secret", true}},
         "X/s"},
        {"the chain listed backwards",
         {{"X/s", "a/b/esc/secret", true}, {"X/a/b/esc", "up/../../..", true}, {"X/a/b/up", "../..", true}},
         "X/s"},
        {"a loop", {{"X/one", "two", true}, {"X/two", "one", true}}, nullptr},
        {"a link to nothing", {{"X/gone", "missing/../..", true}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The file the first two chains aim at. up leads to X, so esc climbs from X through out
        // and pkg to this folder, and X/s would read secret here. Read as text, up/../../.. from
        // X/a/b merely leads back to X.
        zrt::testing::write_text(dir / "secret", "root's own");
        fs::create_directories(dir / "pkg/out");
        make_zip(dir / "evil.zip", c.entries);
        auto r = ops::extract_zip(dir / "evil.zip", dir / "pkg/out");
        // If the archive was accepted after all, the message shows what the link gives to read;
        // the loop and the dangling link have nothing to show.
        ASSERT_FALSE(r.ok()) << (c.reads ? read_text(dir / "pkg/out" / c.reads) : "");
        EXPECT_THAT(r.error(), StartsWith("pacote recusado: o link X/"));
    }
}

TEST(Archive, LimitsStopAnArchiveThatGrowsTooLarge) {
    // The repeat count turns this into larger entries: 3 * 1024 times is 3 MB against a limit of 2
    // MB, and two entries of 600 KB pass 1 MB together though neither does alone.
    const std::string kib(1024, '\0');
    const struct { const char* what; std::vector<ZipEntry> entries; ops::UnpackLimits limits; const char* error; } cases[] = {
        {"one large entry", {{"X/zeros", kib, false, 0644, 3 * 1024}}, {2 << 20, 100},
         "pacote recusado: evil.zip passa de 2 MB descompactado"},
        {"many entries together", {{"X/a", kib, false, 0644, 600}, {"X/b", kib, false, 0644, 600}}, {1 << 20, 100},
         "pacote recusado: evil.zip passa de 1 MB descompactado"},
        {"too many entries", {{"X/", ""}, {"X/1", "1"}, {"X/2", "2"}, {"X/3", "3"}}, {1 << 20, 3},
         "pacote recusado: evil.zip tem mais de 3 entradas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "out");
        make_zip(dir / "evil.zip", c.entries);
        auto r = ops::extract_zip(dir / "evil.zip", dir / "out", c.limits);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    TempDir dir;
    fs::create_directories(dir / "out");
    // 1024 times 1 KB is exactly 1 << 20 bytes, and the folder counts as one of the two entries.
    // Both limits are therefore inclusive.
    make_zip(dir / "fits.zip", {{"X/", ""}, {"X/1", kib, false, 0644, 1024}});
    EXPECT_TRUE(ops::extract_zip(dir / "fits.zip", dir / "out", {1 << 20, 2}).ok()) << "exactly at the limits";
}

TEST(Archive, ThePackageLimitsAreGenerousButReal) {
    constexpr uint64_t mib = 1 << 20;
    auto small = ops::unpack_limits_for(2 * mib);
    EXPECT_LT(small.max_bytes, 2048 * mib) << "a 2 MB archive never unpacks to 2 GiB";
    EXPECT_GE(small.max_bytes, 100 * mib) << "but to fifty times its size";
    EXPECT_GE(ops::unpack_limits_for(1000).max_bytes, 32 * mib) << "a tiny archive still gets room";
    EXPECT_LE(ops::unpack_limits_for(512 * mib).max_bytes, ops::unpack_ceiling_bytes);
    // Multiplying this size by any factor above one overflows 64 bits, and the result still has to
    // stay at or below the ceiling.
    EXPECT_LE(ops::unpack_limits_for(UINT64_MAX).max_bytes, ops::unpack_ceiling_bytes);
    EXPECT_LT(small.max_entries, 100'000u);
    EXPECT_GE(small.max_entries, 10'000u);
}

TEST(Archive, LargeAndSmallEntriesLandAlikeWhateverThreadWritesThem) {
    // Large entries go to helper threads: every byte must still land in its own file.
    TempDir dir;
    std::vector<ZipEntry> entries{{"X/", ""}};
    // Repeated 1024 times, a block makes a file of 4 MB. Its first byte is replaced by the file's
    // digit, so a block that lands in the wrong file shows up in the comparison.
    std::string block(4096, 'a');
    // A different mode for each large file, so that modes swapped between files would be noticed
    // as well.
    const mode_t modes[] = {0600, 0640, 0644, 0700, 0750, 0755};
    for (int i = 0; i < 6; ++i) {
        block[0] = static_cast<char>('0' + i);
        entries.push_back({"X/big" + std::to_string(i), block, false, modes[i], 1024});
        entries.push_back({"X/small" + std::to_string(i), std::to_string(i)});
    }
    make_zip(dir / "mixed.zip", entries);
    fs::create_directories(dir / "out");
    auto r = ops::extract_zip(dir / "mixed.zip", dir / "out");
    ASSERT_TRUE(r.ok()) << r.error();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        block[0] = static_cast<char>('0' + i);
        std::string want;
        for (int k = 0; k < 1024; ++k) want += block;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 4 MB texts on a failure.
        EXPECT_TRUE(read_text(dir / "out/X" / ("big" + std::to_string(i))) == want);
        EXPECT_EQ(read_text(dir / "out/X" / ("small" + std::to_string(i))), std::to_string(i));
        EXPECT_EQ(fs::status(dir / "out/X" / ("big" + std::to_string(i))).permissions(), fs::perms(modes[i]));
    }
}
