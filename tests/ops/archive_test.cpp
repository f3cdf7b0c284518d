#include "ops/ops.h"
#include "ops/zip_maker.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zrt;
using zrt::testing::make_zip;
using zrt::testing::ZipEntry;
using zrt::testing::read_text;
using zrt::testing::TempDir;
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
        fs::create_directories(dir / "out/deep");
        EXPECT_FALSE(ops::extract_zip(dir / "evil.zip", dir / "out/deep").ok());
        EXPECT_FALSE(fs::exists(dir / "out/escape"));
        EXPECT_FALSE(fs::exists(dir / "escape"));
        EXPECT_FALSE(fs::exists("/tmp/zrt-escape-abs"));
    }
}

TEST(Archive, ABrokenArchiveFails) {
    TempDir dir;
    zrt::testing::write_text(dir / "bad.zip", "not a zip at all");
    fs::create_directories(dir / "out");
    EXPECT_FALSE(ops::extract_zip(dir / "bad.zip", dir / "out").ok());
    EXPECT_FALSE(ops::extract_zip(dir / "missing.zip", dir / "out").ok());
}
