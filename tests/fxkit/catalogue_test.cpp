#include "fxkit/fxkit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <fcntl.h>

using namespace zrt;
using zrt::testing::ScopedEnv;
using zrt::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A version folder with a modification time of its own (seconds, nanoseconds).
void make_version(const fs::path& dir, long seconds, long nanoseconds = 0) {
    fs::create_directories(dir);
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(Catalogue, ToolFolders) {
    ScopedEnv data("ZRT_DATA_DIR", "/data");
    const struct { const char* id; const char* folder; } cases[] = {
        {"datamosh", "/data/Datamosh"},     {"relayo", "/data/Relayo"},         {"zyrnblob", "/data/ZyrnBlob"},
        {"decupador", "/data/Decupador"},   {"zyrnshift", "/data/ZyrnShift"},   {"rastrel", "/data/Rastrel"},
        {"stabilizer", "/data/Stabilizer"}, {"zyrncamera", "/data/ZyrnCamera"}, {"Datamosh", "/data/Datamosh"},
        {"zyrncut", "/data/zyrncut"},       {"editor", "/data/editor"},         {"RELAYO", "/data/RELAYO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(fxkit::locate_tool_dir(c.id), fs::path(c.folder));
    }
}

TEST(Catalogue, TheNewestDownloadIsTheFolderWrittenLast) {
    TempDir dir;
    ScopedEnv data("ZRT_DATA_DIR", dir.path().c_str());
    auto downloads = dir / "downloads/zyrncamera";
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), std::nullopt) << "no downloads folder";

    make_version(downloads / "1.0.0", 1000);
    make_version(downloads / "1.1.partial", 5000);
    zrt::testing::write_text(downloads / "2.0.0", "a file");
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), downloads / "1.0.0");

    make_version(downloads / "0.9.0", 1000, 5);
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), downloads / "0.9.0") << "nanoseconds count; the version does not";

    make_version(downloads / ".partial", 6000);
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), downloads / ".partial") << "no extension";
    make_version(downloads / "1.0.PARTIAL", 7000);
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), downloads / "1.0.PARTIAL");

    make_version(dir / "elsewhere", 8000);
    fs::create_directory_symlink(dir / "elsewhere", downloads / "linked");
    struct timespec times[2] = {{9000, 0}, {9000, 0}};
    ::utimensat(AT_FDCWD, (downloads / "linked").c_str(), times, AT_SYMLINK_NOFOLLOW);
    EXPECT_EQ(fxkit::find_latest_download("zyrncamera"), downloads / "linked") << "a link to a folder, by its own time";
}

TEST(Catalogue, EqualTimesKeepTheFirstListed) {
    TempDir dir;
    ScopedEnv data("ZRT_DATA_DIR", dir.path().c_str());
    auto downloads = dir / "downloads/rastrel";
    make_version(downloads / "a", 1000);
    make_version(downloads / "b", 1000);
    fs::path first = fs::directory_iterator(downloads)->path();
    EXPECT_EQ(fxkit::find_latest_download("rastrel"), first);
}

TEST(Catalogue, PayloadFolderPrefersADownloadOverTheVariable) {
    TempDir dir;
    ScopedEnv data("ZRT_DATA_DIR", dir.path().c_str());
    {
        ScopedEnv unset("ZRT_ZYRNCAMERA_PAYLOAD", nullptr);
        EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), std::nullopt);
    }
    {
        ScopedEnv empty("ZRT_ZYRNCAMERA_PAYLOAD", "");
        EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), std::nullopt);
    }
    ScopedEnv set("ZRT_ZYRNCAMERA_PAYLOAD", "/nowhere/payload");
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), fs::path("/nowhere/payload"));
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrnblob), std::nullopt) << "each tool reads its own variable";
    make_version(dir / "downloads/zyrncamera/1.0.0", 1000);
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), dir / "downloads/zyrncamera/1.0.0");
}
