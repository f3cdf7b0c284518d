/*
 * Runs real, short-lived programs to pin down how children are started, read, killed and reaped,
 * and how a slot lets in one job at a time. A job reserves the slot, spawns its child through the
 * reservation and waits for it; destroying the reservation frees the slot. Several checks read
 * /proc to tell a running process from a zombie or a reaped one, so they need Linux. The last test
 * covers atomic file writes and folder creation.
 */
#include "platform/process.h"
#include "base/files.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <thread>

using namespace zrt;
using namespace zrt::platform;
using zrt::testing::TempDir;
namespace fs = std::filesystem;

namespace {
// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed spawn is
// recorded and gives a null pointer.
std::shared_ptr<ChildProcess> sh(const std::string& script) {
    auto child = ChildProcess::spawn("/bin/sh", {"-c", script});
    EXPECT_TRUE(child.ok()) << (child ? "" : child.error());
    return child ? *child : nullptr;
}
// An unreadable file counts as empty, so a log that was never written yields zero lines in the
// caller's count.
std::string read_text_or_empty(const fs::path& path) {
    auto text = read_file(path);
    return text ? *text : std::string();
}
}  // namespace

// read_line strips both "\n" and "\r\n", and still delivers a last line that has no line end
// before it returns false.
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
    // printf repeats its format for each argument, so every bar marks where one ended. The empty
    // last argument shows up as the second of the two closing bars.
    auto child = ChildProcess::spawn("printf", {"%s|", "a b", "$HOME", "; rm -rf /", ""});
    ASSERT_TRUE(child.ok());
    EXPECT_EQ((*child)->read_rest(), "a b|$HOME|; rm -rf /||");
    EXPECT_TRUE((*child)->wait().success());
    // A program that cannot be executed fails in spawn itself, with the system's text, rather than
    // as a child with an odd exit code.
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
    // Everything is drained but only the tail is kept: 65,536 of the 4,194,304 bytes.
    EXPECT_EQ(child->stderr_tail().size(), 64u * 1024u);
}

TEST(ChildProcess, KillEndsARunningChildAndNeverSignalsOnceReaped) {
    // With exec, sleep takes over the shell's process, so the kill hits it directly and no
    // grandchild is left holding the pipes.
    auto child = sh("echo started; exec sleep 30");
    std::string line;
    ASSERT_TRUE(child->read_line(line));
    // Waiting in another thread checks that kill works while a wait may already be blocked on the
    // same child.
    std::thread waiter([&] {
        auto status = child->wait();
        EXPECT_FALSE(status.exited);
        EXPECT_EQ(status.signal, SIGKILL);
    });
    EXPECT_TRUE(child->kill());
    // The join guarantees that the child is reaped before the second kill. From then on the system
    // may give its id to another process.
    waiter.join();
    EXPECT_FALSE(child->kill()) << "a reaped child is not signalled again";
}

namespace {
// Whether a process with this id still exists, a zombie included (so: not reaped yet).
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The state letter of /proc/<pid>/stat ('Z' for a child that ended and was not reaped).
char process_state(pid_t pid) {
    auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return '?';
    // The command name sits in parentheses and may contain spaces or brackets itself, so the last
    // ')' is the one to trust. In "12 (true) Z 1" it is at index 8, and the state letter at index
    // 10.
    auto close = stat->rfind(')');
    return close == std::string::npos || close + 2 >= stat->size() ? '?' : (*stat)[close + 2];
}

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
// The steady clock keeps changes to the system time from stretching or cutting the wait.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

// The slot is held by the reservation, not by the process: it is busy before the spawn, stays busy
// after the kill and the wait, and frees at the reset.
TEST(ChildSlot, IsBusyFromTheReservationSoASecondJobStartsNothing) {
    ChildSlot slot;
    auto first = slot.reserve();
    ASSERT_TRUE(first);
    EXPECT_TRUE(slot.busy()) << "busy before any process started";
    EXPECT_FALSE(slot.reserve());
    auto child = first->spawn("sleep", {"30"});
    ASSERT_TRUE(child) << child.error();
    EXPECT_FALSE(slot.reserve());
    EXPECT_FALSE(first->spawn("sleep", {"30"})) << "one child per reservation";
    slot.kill();
    EXPECT_EQ((*child)->wait().signal, SIGKILL);
    EXPECT_TRUE(slot.busy()) << "a kill does not empty the slot; the job's end does";
    first.reset();
    EXPECT_FALSE(slot.busy());
    EXPECT_TRUE(slot.reserve());
}

TEST(ChildSlot, ManyJobsRacingForTheSlotStartOneProcess) {
    TempDir dir;
    ChildSlot slot;
    std::atomic<int> started{0};
    std::vector<std::thread> jobs;
    std::promise<void> go;
    // A shared future lets all the threads block on one signal, so they reach reserve as close
    // together as possible.
    auto start = go.get_future().share();
    for (int i = 0; i < 16; ++i)
        jobs.emplace_back([&] {
            start.wait();
            if (auto reservation = slot.reserve()) {
                // The log path is passed as $0, so the shell never parses it as script text. Each
                // process appends its own id, which gives one line per start. The one-second sleep
                // keeps the slot taken while slower threads try; without it, a late thread could
                // rightly reserve a freed slot and start a second process.
                auto child = reservation->spawn("/bin/sh", {"-c", "echo $$ >> \"$0\"; sleep 1", (dir / "log").string()});
                if (!child) return;
                ++started;
                (*child)->wait();  // the job runs to its child's end, holding the slot
            }
        });
    go.set_value();
    for (auto& job : jobs) job.join();
    EXPECT_EQ(started.load(), 1);
    auto log = read_text_or_empty(dir / "log");
    // The log counts processes that really ran, independently of the counter kept by the threads.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(ChildSlot, EmptiesOnlyOnceItsChildIsReaped) {
    ChildSlot slot;
    pid_t pid = 0;
    {
        auto reservation = slot.reserve();
        ASSERT_TRUE(reservation);
        auto child = reservation->spawn("true", {});
        ASSERT_TRUE(child) << child.error();
        // The id is copied out because it is checked after the child handle and the reservation
        // are gone.
        pid = (*child)->pid();
        // Watching /proc shows that the child has ended without calling wait, which would reap it
        // and leave nothing for the reservation to do.
        ASSERT_TRUE(wait_until([&] { return process_state(pid) == 'Z'; })) << "the child ends, unreaped";
        EXPECT_TRUE(slot.busy());
    }
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(process_exists(pid)) << "reaped before the slot emptied";

    // A job that ends while its child still runs kills and reaps it.
    {
        auto reservation = slot.reserve();
        auto child = reservation->spawn("sleep", {"30"});
        ASSERT_TRUE(child) << child.error();
        // Nothing waits for this child, so leaving the block has to end a sleep that would
        // otherwise run for 30 seconds.
        pid = (*child)->pid();
    }
    EXPECT_FALSE(slot.busy());
    EXPECT_FALSE(process_exists(pid));
}

TEST(ChildSlot, AKillBeforeTheStartRefusesTheChild) {
    TempDir dir;
    ChildSlot slot;
    slot.kill();  // an empty slot: nothing happens, nothing is remembered
    auto reservation = slot.reserve();
    ASSERT_TRUE(reservation);
    // This kill falls between reservation and spawn, when there is no process to signal, so the
    // reservation has to remember it and refuse the start.
    slot.kill();
    auto child = reservation->spawn("/bin/sh", {"-c", "touch \"$0\"", (dir / "ran").string()});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "a tarefa foi cancelada antes de iniciar o processo");
    // The cancelled job still holds the slot until here; without the reset, the next reserve would
    // fail.
    reservation.reset();

    auto next = slot.reserve();
    ASSERT_TRUE(next);
    auto runs = next->spawn("/bin/sh", {"-c", "touch \"$0\"", (dir / "ran").string()});
    ASSERT_TRUE(runs) << runs.error() << " (a new job starts clean)";
    EXPECT_TRUE((*runs)->wait().success());
    EXPECT_TRUE(fs::exists(dir / "ran"));
}

TEST(ChildSet, RemoveSaysWhetherTheChildWasStillThere) {
    ChildSet set;
    auto child = sh("exit 0");
    auto other = sh("exit 0");
    set.add(child);
    // Children are matched by address: this one ran the same script but was never added.
    EXPECT_FALSE(set.remove(other.get()));
    EXPECT_TRUE(set.remove(child.get()));
    EXPECT_FALSE(set.remove(child.get())) << "a second removal finds nothing";
    EXPECT_EQ(set.size(), 0u);
    // Being out of the set does not end the handle's use; both children are still waited for here.
    child->wait();
    other->wait();
}

TEST(Files, WriteAtomicReplacesWholeAndLeavesTheTargetOnFailure) {
    TempDir dir;
    auto target = dir / "settings.txt";
    ASSERT_TRUE(write_file_atomic(target, "one").ok());
    ASSERT_TRUE(write_file_atomic(target, "two").ok());
    EXPECT_EQ(*read_file(target), "two");
    // No temporary file may remain beside the target after a successful write.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.txt.tmp"));
    // The write does not create missing parent folders, while create_dirs below makes every level
    // of a/b/c in one call.
    auto bad = write_file_atomic(dir / "missing/settings.txt", "x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "No such file or directory");
    ASSERT_TRUE(create_dirs(dir / "a/b/c").ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    zrt::testing::write_text(dir / "plain", "x");
    // A plain file stands where a folder is needed, so the call must report failure.
    EXPECT_FALSE(create_dirs(dir / "plain/sub").ok());
}
