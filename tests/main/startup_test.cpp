/*
 * Tests how the program starts: finding the elevated switch among the arguments, the setup hook
 * that prepares the cache folder, and the built program itself. The first two call the functions
 * directly, the hook with a scope that records what it is asked to allow. The last two run the
 * program as a child and judge it by its exit status and error output. Environment variables are
 * set before the call or child that reads them.
 */
#include "main/startup.h"
#include "support/temp_dir.h"
#include "platform/process.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace zrt;
using ::testing::HasSubstr;

TEST(Startup, SelectsTheElevatedModeOnlyForTheExactSwitch) {
    using Args = std::vector<std::string>;
    const struct { const char* what; Args args; std::optional<Args> handed_on; } cases[] = {
        {"job file", {"zyrntools", "--elevated-op", "/tmp/job.json"}, Args{"/tmp/job.json"}},
        {"switch last", {"zyrntools", "--elevated-op"}, Args{}},
        {"one before, two after", {"zyrntools", "x", "--elevated-op", "a", "b"}, Args{"a", "b"}},
        {"second switch travels on", {"zyrntools", "--elevated-op", "--elevated-op", "j"}, Args{"--elevated-op", "j"}},
        {"switch as element 0", {"--elevated-op", "j"}, Args{"j"}},
        {"with equals sign", {"zyrntools", "--elevated-op=/tmp/job.json"}, std::nullopt},
        {"other letter case", {"zyrntools", "--Elevated-Op", "j"}, std::nullopt},
        {"no switch", {"zyrntools"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto at = main::find_elevated_switch(c.args);
        // Fatal, because the comparison below reads handed_on. No value there means that no switch
        // is found; an empty list means a switch with nothing after it.
        ASSERT_EQ(at.has_value(), c.handed_on.has_value());
        if (at) {
            // Passes on what follows the first switch. For zyrntools, x, --elevated-op, a, b the
            // switch is at 2, so copying starts at 3 and gives a, b.
            EXPECT_EQ(main::elevated_op_arg(c.args, *at + 1), *c.handed_on);
        }
    }
}

namespace {
struct RecordingScope : main::LocalFileScope {
    std::vector<std::pair<std::filesystem::path, bool>> allowed;
    // Notes the folder with its recursive flag and reports success, so the hook's requests can be
    // checked afterwards.
    Result<void> allow_directory(const std::filesystem::path& dir, bool recursive) override {
        allowed.emplace_back(dir, recursive);
        return success();
    }
};
}  // namespace

TEST(Startup, TheHookCreatesAndAllowsTheCacheFolderAndIgnoresFailures) {
    zrt::testing::TempDir dir;
    {
        zrt::testing::ScopedEnv data("ZRT_DATA_DIR", (dir / "data").c_str());
        RecordingScope scope;
        main::setup_app(scope);
        auto cache = dir / "data/Decupador/cache";
        EXPECT_TRUE(std::filesystem::is_directory(cache));
        ASSERT_EQ(scope.allowed.size(), 1u);
        EXPECT_EQ(scope.allowed[0].first, cache);
        EXPECT_TRUE(scope.allowed[0].second);
    }
    // A data folder that cannot hold the cache: the hook still ends normally.
    zrt::testing::write_text(dir / "file", "not a folder");
    // Here the data folder is a regular file, under which no folder can be created.
    zrt::testing::ScopedEnv data("ZRT_DATA_DIR", (dir / "file").c_str());
    RecordingScope scope;
    main::setup_app(scope);
    EXPECT_FALSE(std::filesystem::exists(dir / "file/Decupador"));
}

namespace {
std::filesystem::path program() { return zrt::testing::binary_dir() / "zyrntools"; }
}

TEST(Startup, TheProgramRunsTheElevatedModeWithoutAWindow) {
    // The switch comes last, so the list handed on is empty and the program ends with 2. A path
    // that cannot be read gives 3, which keeps the two failures apart.
    auto run = platform::run_captured(program(), {"--elevated-op"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->status.exited);
    EXPECT_EQ(run->status.code, 2) << "no job file";
    auto missing = platform::run_captured(program(), {"ignored", "--elevated-op", "/nonexistent/job.json"});
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status.code, 3) << "job file unreadable";
}

TEST(Startup, WithoutADisplayTheProgramFailsCleanlyWithStatus101) {
    zrt::testing::ScopedEnv display("DISPLAY", nullptr);
    zrt::testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    zrt::testing::TempDir data;
    zrt::testing::ScopedEnv data_env("ZRT_DATA_DIR", data.path().c_str());
    // With its equals sign the argument is not the switch, so the program takes its normal start
    // and fails for want of a display. Its stderr is not inherited, so that stderr_tail can return
    // the message.
    auto child = platform::ChildProcess::spawn(program(), {"--elevated-op=x"}, {.stdout_mode = platform::StdoutMode::Discard, .inherit_stderr = false, .cwd = std::nullopt});
    ASSERT_TRUE(child.ok()) << child.error();
    auto status = (*child)->wait();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 101);
    EXPECT_THAT((*child)->stderr_tail(), HasSubstr("erro ao iniciar o ZyrnTools: "));
}
