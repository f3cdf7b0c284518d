#pragma once

#include "base/owned.h"
#include "base/result.h"
#include "base/guarded.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zrt::platform {

namespace fs = std::filesystem;

struct ExitStatus {
    bool exited = false;   // ended by exit() rather than by a signal
    int code = 0;          // exit code when `exited`
    int signal = 0;        // terminating signal otherwise
    bool success() const { return exited && code == 0; }
};

enum class StdoutMode { Pipe, Discard, Inherit };

struct SpawnOptions {
    StdoutMode stdout_mode = StdoutMode::Pipe;
    // Inherit leaves the child's stderr on ours; otherwise it is drained into a bounded tail.
    bool inherit_stderr = false;
    std::optional<fs::path> cwd;
};

// One child process started from an argument list (no shell). Its stdout is read line by line
// by one reader; its stderr is drained on a thread of its own so the child never blocks on it.
class ChildProcess {
public:
    // Starts `program` (a path, or a bare name looked up in PATH) with `args` (argv[1..]).
    // Fails with the system's error text when the program cannot be started.
    static Result<std::shared_ptr<ChildProcess>> spawn(const fs::path& program, const std::vector<std::string>& args,
                                                       SpawnOptions options = {});

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that was never waited for is killed and reaped here.
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // The next stdout line without its LF (and a CR right before it); a last line without LF comes
    // unchanged. False at end of stream.
    bool read_line(std::string& line);
    // Stops reading stdout: the pipe is closed, so a child still writing gets SIGPIPE, not a stall.
    void close_stdout();
    // Everything left on stdout.
    std::string read_rest();

    // SIGKILL through the pidfd: once the child is reaped its pid may belong to another process,
    // the pidfd never does. False when the child had already ended.
    bool kill();

    // Waits for the end of the child and reaps it; later calls give the same status.
    ExitStatus wait();

    // The last 64 KiB the child wrote to stderr (complete once `wait` has returned).
    std::string stderr_tail() const;

private:
    ChildProcess() = default;

    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    UniqueFd m_stdout_fd;
    std::string m_buffer;
    bool m_eof = false;
    std::thread m_stderr_drain;
    mutable std::mutex m_stderr_mutex;
    std::string m_stderr_tail;
    std::mutex m_wait_mutex;
    std::optional<ExitStatus> m_status;
};

// Runs a program to its end and gives its stdout and exit status.
struct CapturedRun {
    std::string out;
    ExitStatus status;
};
Result<CapturedRun> run_captured(const fs::path& program, const std::vector<std::string>& args);

// Starts a program that runs on by itself: never waited for by the caller, reaped in the background.
Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args);

// The process-wide slot of one job family: one child at a time. A job reserves the slot before it
// starts its child, so a busy slot starts no process, and the slot empties only once that child has
// been reaped.
class ChildSlot {
public:
    class Reservation;

    ChildSlot() = default;
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;

    // Holds the slot for one job until the reservation ends; none while another job holds it.
    std::optional<Reservation> reserve();
    bool busy() const;
    // Kills the child in the slot (a failure is ignored); before the job started its child, that
    // child is refused instead. Neither waits nor empties the slot.
    void kill();

private:
    struct State {
        bool reserved = false;
        bool kill_requested = false;
        std::shared_ptr<ChildProcess> child;
    };
    Guarded<State> m_state;
};

// One job's hold on a ChildSlot. Ending it kills a child still running, reaps it, then empties the slot.
class ChildSlot::Reservation {
public:
    Reservation(Reservation&& other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    // Starts the job's child in the slot, as ChildProcess::spawn does. Fails with the system's error
    // text, with "the job was cancelled before its process started" after a kill, and when this
    // reservation already started a child.
    Result<std::shared_ptr<ChildProcess>> spawn(const fs::path& program, const std::vector<std::string>& args,
                                                SpawnOptions options = {});
    // True when the slot was killed before this job started its child (spawn then refuses).
    bool cancelled() const;

private:
    friend class ChildSlot;
    explicit Reservation(ChildSlot* slot) : m_slot(slot) {}
    ChildSlot* m_slot;
};

// Several running children of one job family (parallel workers).
class ChildSet {
public:
    void add(std::shared_ptr<ChildProcess> child);
    // Takes the child out of the set; false when it was not there.
    bool remove(const ChildProcess* child);
    // Kills every child in the set (failures are ignored); neither waits nor empties the set.
    void kill();
    size_t size() const;

private:
    Guarded<std::vector<std::shared_ptr<ChildProcess>>> m_children;
};

// A job family's running children (a ChildSlot or a ChildSet) and the flag that tells its running
// job it was cancelled.
template <class Children>
class JobFamily {
public:
    Children& children() { return m_children; }
    std::atomic<bool>& cancel_flag() { return m_cancelled; }

    // Sets the flag first, so that a job between two children sees it, then kills the running ones.
    void cancel() {
        m_cancelled = true;
        m_children.kill();
    }

private:
    Children m_children;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace zrt::platform
