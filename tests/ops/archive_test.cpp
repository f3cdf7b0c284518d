#include "ops/ops.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::TempDir;
namespace fs = std::filesystem;

namespace {

struct ZipEntry {
    std::string name;
    std::string content;   // file content, or the link target for a link
    bool link = false;
    mode_t mode = 0644;
};

void make_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        bool folder = e.name.ends_with('/');
        if (e.link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
            archive_entry_set_perm(entry, folder ? 0755 : e.mode);
            archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, entry);
        if (!e.link && !folder) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace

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
