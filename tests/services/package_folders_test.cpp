/*
 * Checks which folder find_latest_download picks below downloads/<product> in the data folder: the
 * one with the latest modification time, whatever its version name says. Files and names with the
 * extension ".partial" are passed over. The first test keeps adding newer entries to one folder,
 * so its steps depend on their order.
 */
#include "services/tool_run.h"
#include "support/folder_time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zrt;
using zrt::testing::make_folder_at_time;
using zrt::testing::ScopedEnv;
using zrt::testing::TempDir;
namespace fs = std::filesystem;

TEST(PackageFolders, TheNewestDownloadIsTheFolderWrittenLast) {
    TempDir dir;
    ScopedEnv data("ZRT_DATA_DIR", dir.path().c_str());
    auto downloads = dir / "downloads/zyrncamera";
    EXPECT_EQ(services::find_latest_download("zyrncamera"), std::nullopt) << "no downloads folder";

    // Of the three entries made here 1.0.0 is the oldest, yet it wins: 1.1.partial is skipped for
    // its extension and 2.0.0 because it is a file.
    make_folder_at_time(downloads / "1.0.0", 1000);
    make_folder_at_time(downloads / "1.1.partial", 5000);
    zrt::testing::write_text(downloads / "2.0.0", "a file");
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads / "1.0.0");

    // Same second as 1.0.0 but 5 nanoseconds later, which is enough to win.
    make_folder_at_time(downloads / "0.9.0", 1000, 5);
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads / "0.9.0") << "nanoseconds count; the version does not";

    make_folder_at_time(downloads / ".partial", 6000);
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads / ".partial") << "no extension";
    // The extension is compared with its case, so ".PARTIAL" is an ordinary folder, and 7000 beats
    // 6000.
    make_folder_at_time(downloads / "1.0.PARTIAL", 7000);
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads / "1.0.PARTIAL");

    make_folder_at_time(dir / "elsewhere", 8000);
    fs::create_directory_symlink(dir / "elsewhere", downloads / "linked");
    // The second entry is the modification time. AT_SYMLINK_NOFOLLOW sets it on the link itself,
    // while the folder it points to stays at 8000.
    struct timespec times[2] = {{9000, 0}, {9000, 0}};
    ::utimensat(AT_FDCWD, (downloads / "linked").c_str(), times, AT_SYMLINK_NOFOLLOW);
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads / "linked") << "a link to a folder, by its own time";
}

TEST(PackageFolders, EqualTimesKeepTheFirstListed) {
    TempDir dir;
    ScopedEnv data("ZRT_DATA_DIR", dir.path().c_str());
    auto downloads = dir / "downloads/rastrel";
    make_folder_at_time(downloads / "a", 1000);
    make_folder_at_time(downloads / "b", 1000);
    // The listing order is unspecified, so the expected winner is taken from a real listing and
    // not assumed to be "a". A later entry must be strictly newer to replace the one found.
    fs::path first = fs::directory_iterator(downloads)->path();
    EXPECT_EQ(services::find_latest_download("rastrel"), first);
}
