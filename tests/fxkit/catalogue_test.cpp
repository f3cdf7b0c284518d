/*
 * Checks which folders the effect tools use: the data folder derived from a tool's id, and the
 * payload folder, which comes from a download or else from the tool's own environment variable.
 */
#include "fxkit/fxkit.h"
#include "support/folder_time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zrt;
using zrt::testing::make_folder_at_time;
using zrt::testing::ScopedEnv;
using zrt::testing::TempDir;
namespace fs = std::filesystem;

TEST(Catalogue, ToolFolders) {
    ScopedEnv data("ZRT_DATA_DIR", "/data");
    // Known ids are matched exactly and have a fixed folder spelling, such as "relayo" to
    // "Relayo". An id outside that set is used as it stands, so "RELAYO" gets a folder of its own.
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

// The steps go from the weakest source to the strongest: unset and empty both give nothing, a set
// variable gives its path, and a downloaded version replaces it.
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
    // The path comes back as written, without a check that the folder exists.
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), fs::path("/nowhere/payload"));
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrnblob), std::nullopt) << "each tool reads its own variable";
    make_folder_at_time(dir / "downloads/zyrncamera/1.0.0", 1000);
    EXPECT_EQ(fxkit::fx_payload_dir(products::zyrncamera), dir / "downloads/zyrncamera/1.0.0");
}
