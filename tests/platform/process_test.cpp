#include "platform/process.h"
#include "base/files.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <csignal>
#include <thread>

using namespace zrt;
using namespace zrt::platform;
using zrt::testing::TempDir;

namespace {
std::shared_ptr<ChildProcess> sh(const std::string& script) {
    auto child = ChildProcess::spawn("/bin/sh", {"-c", script});
    EXPECT_TRUE(child.ok()) << (child ? "" : child.error());
    return child ? *child : nullptr;
}
}  // namespace

TEST(ChildProcess, ReadsStdoutLineByLineAndReportsTheExit) {
    auto child = sh("printf 'progress 1 3\\r\\nprogress 2 3\\ndone /out.mp4'; echo oops >&2; exit 3");
    std::vector<std::string> lines;
    for (std::string line; child->read_line(line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"progress 1 3", "progress 2 3", "done /out.mp4"}));
    auto status = child->wait();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(child->stderr_tail(), "oops\n");
    EXPECT_EQ(child->wait().code, 3) << "a second wait gives the same status";
}

TEST(ChildProcess, PassesArgumentsUnchangedWithoutAShell) {
    auto child = ChildProcess::spawn("printf", {"%s|", "a b", "$HOME", "; rm -rf /", ""});
    ASSERT_TRUE(child.ok());
    EXPECT_EQ((*child)->read_rest(), "a b|$HOME|; rm -rf /||");
    EXPECT_TRUE((*child)->wait().success());
    auto missing = ChildProcess::spawn("/nonexistent/tool", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ChildProcess, DrainsALargeStderrSoTheChildNeverBlocks) {
    // 4 MiB on stderr would fill an undrained pipe long before the child reaches its stdout line.
    auto child = sh("head -c 4194304 /dev/zero | tr '\\0' e >&2; echo finished");
    std::string line;
    ASSERT_TRUE(child->read_line(line));
    EXPECT_EQ(line, "finished");
    EXPECT_TRUE(child->wait().success());
    EXPECT_EQ(child->stderr_tail().size(), 64u * 1024u);
}

TEST(ChildProcess, KillEndsARunningChildAndNeverSignalsOnceReaped) {
    auto child = sh("echo started; exec sleep 30");
    std::string line;
    ASSERT_TRUE(child->read_line(line));
    std::thread waiter([&] {
        auto status = child->wait();
        EXPECT_FALSE(status.exited);
        EXPECT_EQ(status.signal, SIGKILL);
    });
    EXPECT_TRUE(child->kill());
    waiter.join();
    EXPECT_FALSE(child->kill()) << "a reaped child is not signalled again";
}

TEST(ChildSlot, HoldsOneChildAndKillsItWithoutEmptyingTheSlot) {
    ChildSlot slot;
    slot.kill();  // nothing held: nothing happens
    auto first = sh("exec sleep 30");
    auto second = sh("exec sleep 30");
    ASSERT_TRUE(slot.try_hold(first));
    EXPECT_FALSE(slot.try_hold(second)) << "a second job is refused while the first runs";
    slot.kill();
    EXPECT_EQ(first->wait().signal, SIGKILL);
    EXPECT_TRUE(slot.busy());
    slot.release(second.get());
    EXPECT_TRUE(slot.busy()) << "only the holder's release empties the slot";
    slot.release(first.get());
    EXPECT_FALSE(slot.busy());
    second->kill();
    second->wait();
}

TEST(Files, WriteAtomicReplacesWholeAndLeavesTheTargetOnFailure) {
    TempDir dir;
    auto target = dir / "settings.txt";
    ASSERT_TRUE(write_file_atomic(target, "one").ok());
    ASSERT_TRUE(write_file_atomic(target, "two").ok());
    EXPECT_EQ(*read_file(target), "two");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.txt.tmp"));
    auto bad = write_file_atomic(dir / "missing/settings.txt", "x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "No such file or directory");
    ASSERT_TRUE(create_dirs(dir / "a/b/c").ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    zrt::testing::write_text(dir / "plain", "x");
    EXPECT_FALSE(create_dirs(dir / "plain/sub").ok());
}
