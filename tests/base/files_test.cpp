#include "base/files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace zrt::testing {
namespace {

TEST(AtomicWrite, ReplacesTheFileWholeAndLeavesNoSibling) {
    TempDir dir;
    write_text(dir / "settings.json", "old");
    ASSERT_TRUE(platform::write_file_atomic(dir / "settings.json", "new"));
    EXPECT_EQ(read_text(dir / "settings.json"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

TEST(AtomicWrite, AFailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder with something in it cannot be replaced by a file.
    write_text(dir / "target" / "inside", "kept");
    auto written = platform::write_file_atomic(dir / "target", "new", dir / "target.part");
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "target.part"));
    EXPECT_EQ(read_text(dir / "target" / "inside"), "kept");
}

}  // namespace
}  // namespace zrt::testing
