/*
 * Starts child processes with posix_spawn, collects their output and reaps them, and offers
 * holders that let another thread kill a running job. A child's stdout is read by its caller
 * through a pipe, while a separate thread drains stderr and is joined by the wait that reaps the
 * child. Killing goes through a pidfd where there is one, so it can run while another thread
 * waits. The slot allows one child per reservation and the set holds several, both sharing
 * ownership of the children under a lock.
 */
#include "platform/process.h"

#include "base/text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zrt::platform {

namespace {

// Upper bound on the stderr kept in memory. The tail may pass it by one read before it is trimmed:
// 65536 + 4096 bytes, then the oldest 4096 are dropped.
constexpr size_t stderr_tail_limit = 64 * 1024;

// The C library's pidfd wrappers lack C linkage in their header here; call the kernel directly.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

}  // namespace

// Pipes, file actions and attributes are prepared first, since after the spawn call nothing of
// ours runs in the child. On failure the UniqueFd objects close whatever pipe ends were already
// opened.
Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const fs::path& program, const std::vector<std::string>& args,
                                                          SpawnOptions options) {
    // Each pipe's read end and write end.
    UniqueFd out_read, out_write, err_read, err_write;
    // Close-on-exec is set in the same call that creates the pipe, so a child spawned by another
    // thread at that moment cannot inherit a write end and hold the stream open. The child's
    // descriptors 1 and 2 survive exec because dup2 copies do not carry the flag.
    auto make_pipe = [](UniqueFd& read_end, UniqueFd& write_end) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
        return true;
    };
    if (options.stdout_mode == StdoutMode::Pipe && !make_pipe(out_read, out_write)) return fail(errno_text());
    if (!options.inherit_stderr && !make_pipe(err_read, err_write)) return fail(errno_text());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads stdin sees end of file at once instead of competing for this process's
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdout_mode == StdoutMode::Pipe)
        posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    else if (options.stdout_mode == StdoutMode::Discard)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!options.inherit_stderr) posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

    // The child starts with default signal handling and an empty mask, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv needs writable char pointers, so the arguments are copied. The pointers are taken only
    // once the vector is complete, because growing it later could move the strings. All of this
    // must outlive the spawn call.
    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // A bare name such as "ffmpeg" is searched in PATH; a text with a slash is used as a path. A
    // relative one is resolved after the child's change of directory, so it counts from `cwd` when
    // that is set.
    bool search = program_text.find('/') == std::string::npos;
    int rc = search ? ::posix_spawnp(&pid, program_text.c_str(), &actions, &attr, argv.data(), environ)
                    : ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child holds its own copies of the write ends: ours go, so its exit ends our reads.
    out_write.reset();
    err_write.reset();
    // posix_spawn returns its error number rather than setting errno, so rc is passed on
    // explicitly.
    if (rc != 0) return fail(errno_text(rc));

    std::shared_ptr<ChildProcess> child(new ChildProcess());
    child->m_pid = pid;
    // The child cannot be reaped before we wait for it, so its pid is still ours here.
    child->m_pidfd.reset(pidfd_open(pid, 0));
    child->m_stdout_fd = std::move(out_read);
    if (err_read) {
        // The thread gets a raw pointer: a shared_ptr here would keep the object alive from its
        // own thread. The pointer stays valid because the destructor makes sure that wait() has
        // joined the thread.
        ChildProcess* self = child.get();
        child->m_stderr_drain = std::thread([self, fd = std::move(err_read)] {
            char buf[4096];
            for (;;) {
                ssize_t n = ::read(fd.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                std::lock_guard lock(self->m_stderr_mutex);
                self->m_stderr_tail.append(buf, static_cast<size_t>(n));
                if (self->m_stderr_tail.size() > stderr_tail_limit)
                    self->m_stderr_tail.erase(0, self->m_stderr_tail.size() - stderr_tail_limit);
            }
        });
    }
    return child;
}

// An unset status means that nobody finished wait(), so the stderr thread may still be joinable,
// and destroying a joinable std::thread terminates the program. wait() joins it as well as reaping
// the child.
ChildProcess::~ChildProcess() {
    if (!m_status) {
        kill();
        wait();
    }
}

// Serves lines from the buffer and reads more only when it holds no LF. For "a\r\nb" the calls
// give "a", then "b", then false.
bool ChildProcess::read_line(std::string& line) {
    if (!m_stdout_fd) return false;
    for (;;) {
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line.assign(m_buffer, 0, end);
            m_buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (m_eof) {
            if (m_buffer.empty()) return false;
            line = std::move(m_buffer);
            m_buffer.clear();
            return true;
        }
        char buf[8192];
        ssize_t n = ::read(m_stdout_fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Goes round once more so that an unterminated last line still in the buffer is handed
            // out. A read error ends the stream in the same way.
            m_eof = true;
            continue;
        }
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::close_stdout() {
    m_stdout_fd.reset();
    // Lines already read but not yet handed out are dropped too, so the next read_line returns
    // false.
    m_buffer.clear();
    m_eof = true;
}

std::string ChildProcess::read_rest() {
    // Starts with what read_line fetched beyond its last line, so no bytes are lost when the two
    // are mixed. Line ends are kept as they came.
    std::string out = std::move(m_buffer);
    m_buffer.clear();
    if (!m_stdout_fd) return out;
    char buf[65536];
    while (!m_eof) {
        ssize_t n = ::read(m_stdout_fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    m_eof = true;
    return out;
}

// Takes no lock when there is a pidfd, so it can end a child that another thread is blocked on in
// wait().
bool ChildProcess::kill() {
    if (m_pidfd) return pidfd_send_signal(m_pidfd.get(), SIGKILL, nullptr, 0) == 0;
    // Without a pidfd (a kernel without pidfd_open) fall back to the pid, but only while unreaped.
    std::unique_lock lock(m_wait_mutex, std::try_to_lock);
    // try_to_lock keeps kill() from blocking behind a wait() in progress, which holds this mutex
    // until the child ends.
    if (!lock.owns_lock() || m_status) return false;
    return ::kill(m_pid, SIGKILL) == 0;
}

// The mutex makes concurrent callers queue up: the first one reaps, the others then find the
// stored status.
ExitStatus ChildProcess::wait() {
    std::lock_guard lock(m_wait_mutex);
    if (m_status) return *m_status;
    siginfo_t info{};
    int rc;
    do {
        rc = m_pidfd ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd.get()), &info, WEXITED)
                          : ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED);
    } while (rc != 0 && errno == EINTR);
    ExitStatus status;
    if (rc == 0) {
        status.exited = info.si_code == CLD_EXITED;
        if (status.exited)
            status.code = info.si_status;
        else
            status.signal = info.si_status;
    } else {
        // If waitid itself fails there is no real status to report, so the child counts as killed
        // and success() is false.
        status.exited = false;
        status.signal = SIGKILL;
    }
    // Joined before the status is stored, so a set status also means that the stderr tail is
    // complete. The drain ends when the last holder of the pipe's write end closes it.
    if (m_stderr_drain.joinable()) m_stderr_drain.join();
    m_status = status;
    return status;
}

std::string ChildProcess::stderr_tail() const {
    std::lock_guard lock(m_stderr_mutex);
    return m_stderr_tail;
}

Result<CapturedRun> run_captured(const fs::path& program, const std::vector<std::string>& args) {
    auto child = ZRT_TRY(ChildProcess::spawn(program, args));
    CapturedRun run;
    // Read before waiting: a child with more output than the pipe holds would block on its write
    // and never exit.
    run.out = child->read_rest();
    run.status = child->wait();
    return run;
}

Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    auto child = ZRT_TRY(ChildProcess::spawn(
        program, args, {.stdout_mode = StdoutMode::Inherit, .inherit_stderr = true, .cwd = std::nullopt}));
    // The thread's reference keeps the object alive until the child has ended. Letting it go
    // earlier would run the destructor, which kills an unwaited child.
    std::thread([c = std::move(child)] { c->wait(); }).detach();
    return success();
}

std::optional<ChildSlot::Reservation> ChildSlot::reserve() {
    bool taken = m_state.with_lock([](State& state) {
        if (state.reserved) return false;
        // The whole state is replaced, so nothing of an earlier job carries over.
        state = State{.reserved = true, .kill_requested = false, .child = nullptr};
        return true;
    });
    if (!taken) return std::nullopt;
    return Reservation(this);
}

bool ChildSlot::busy() const {
    return m_state.with_lock([](const State& state) { return state.reserved; });
}

// A kill on an unreserved slot leaves no trace, so it cannot cancel the next job.
void ChildSlot::kill() {
    m_state.with_lock([](State& state) {
        if (!state.reserved) return;
        if (state.child)
            state.child->kill();
        else
            state.kill_requested = true;
    });
}

Result<std::shared_ptr<ChildProcess>> ChildSlot::Reservation::spawn(const fs::path& program,
                                                                    const std::vector<std::string>& args,
                                                                    SpawnOptions options) {
    // Decided and started under one look at the slot would mean spawning under its lock; instead
    // the check comes first and a kill that arrives during the start is applied once the child is in.
    auto refusal = m_slot->m_state.with_lock([](State& state) -> std::optional<std::string> {
        // A failed start leaves `child` null, so the same reservation may try again.
        if (state.child) return "esta tarefa já iniciou o seu processo";
        if (state.kill_requested) return "a tarefa foi cancelada antes de iniciar o processo";
        return std::nullopt;
    });
    if (refusal) return fail(*refusal);
    auto child = ZRT_TRY(ChildProcess::spawn(program, args, std::move(options)));
    m_slot->m_state.with_lock([&](State& state) {
        state.child = child;
        // Covers a kill() that fell between the check above and this store: it found no child and
        // only set the flag. The caller still receives the child, already signalled.
        if (state.kill_requested) state.child->kill();
    });
    return child;
}

bool ChildSlot::Reservation::cancelled() const {
    return m_slot && m_slot->m_state.with_lock([](const State& state) { return state.kill_requested; });
}

ChildSlot::Reservation::~Reservation() {
    // A moved-from reservation has no slot, so only the final owner ends the job.
    if (!m_slot) return;
    auto child = m_slot->m_state.with_lock([](State& state) { return state.child; });
    if (child) {
        // Reaped outside the lock: a cancel must still reach the slot while this waits.
        child->kill();
        child->wait();
    }
    // Emptied last, so reserve() cannot succeed while the old child still runs.
    m_slot->m_state.with_lock([](State& state) { state = State{}; });
}

void ChildSet::add(std::shared_ptr<ChildProcess> child) {
    m_children.with_lock([&](auto& list) { list.push_back(std::move(child)); });
}

bool ChildSet::remove(const ChildProcess* child) {
    // Receives the reference so that it is released after the lock. If it is the last one, the
    // ChildProcess destructor may kill and wait, which would otherwise hold up the other users of
    // the set.
    std::shared_ptr<ChildProcess> dropped;
    m_children.with_lock([&](auto& list) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == child) {
                dropped = std::move(*it);
                list.erase(it);
                break;
            }
    });
    return dropped != nullptr;
}

void ChildSet::kill() {
    m_children.with_lock([](auto& list) {
        for (auto& c : list) c->kill();
    });
}

size_t ChildSet::size() const {
    return m_children.with_lock([](const auto& list) { return list.size(); });
}

}  // namespace zrt::platform
