#include "ops/ops.h"

#include "base/beneath.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/internal.h"
#include "platform/elevator.h"
#include "platform/paths.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::ops {

namespace {

constexpr int exit_done = 0;
constexpr int exit_op_failed = 1;
constexpr int exit_no_argument = 2;
constexpr int exit_unreadable_job = 3;
constexpr int exit_not_a_job = 4;

constexpr std::string_view no_answer = "o processo elevado não respondeu";
constexpr std::string_view refused = "permissão de administrador negada ou cancelada";

// One elevated job at a time: each has its own folder, but two prompts at once would only
// confuse the user, and the answers must never cross.
std::mutex& job_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The system's temporary folder with its links resolved: the elevated side refuses a job file
// reached through a link.
Result<fs::path> temp_root() {
    fs::path root = "/tmp";
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) root = dir;
    ZRT_TRY(create_dirs(root));
    std::error_code ec;
    fs::path resolved = fs::canonical(root, ec);
    if (ec) return fail(ec.message());
    return resolved;
}

// A fresh private folder (mode 0700) for one job, never reused.
Result<fs::path> make_job_folder() {
    auto root = ZRT_TRY(temp_root());
    std::string pattern = (root / ("zyrntools-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail(errno_text());
    return fs::path(pattern);
}


// The user on whose behalf the elevated side runs: pkexec names the caller in PKEXEC_UID.
uid_t invoking_uid() {
    if (const char* text = std::getenv("PKEXEC_UID")) {
        uid_t uid = 0;
        auto end = text + std::strlen(text);
        auto [ptr, ec] = std::from_chars(text, end, uid);
        if (ec == std::errc() && ptr == end && ptr != text) return uid;
    }
    return ::getuid();
}

bool others_may_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The folder of a file the elevated side reads or writes for the caller: reached from "/"
// without a link, owned by the caller (or root) and closed to everybody else.
UniqueFd open_callers_folder(const fs::path& file, uid_t owner) {
    UniqueFd folder = open_folder_no_links(file.parent_path(), false);
    struct stat st;
    if (!folder || ::fstat(folder.get(), &st) != 0) return {};
    if ((st.st_uid != owner && st.st_uid != 0) || others_may_write(st)) return {};
    return folder;
}

// The job file as text, only when nobody but the invoking user can have written it: a plain
// file of theirs with a single name, writable by them alone, in a folder of theirs that is
// closed to others and reached without a link.
std::optional<std::string> read_trusted_job(const std::string& path, uid_t owner) {
    fs::path job(path);
    if (!is_plain_absolute_path(path)) return std::nullopt;
    UniqueFd folder = open_callers_folder(job, owner);
    if (!folder) return std::nullopt;
    // Looked at before it is opened, and opened without blocking: a device is never opened and
    // a FIFO put in the job's place never hangs root until a writer comes.
    struct stat st;
    if (::fstatat(folder.get(), job.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    UniqueFd fd(::openat(folder.get(), job.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode) || st.st_uid != owner || st.st_nlink != 1 || others_may_write(st)) return std::nullopt;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Opens the result file for writing without following a link: its folder must belong to the
// invoking user and be closed to others; an existing file must be a plain, singly linked file
// of that user (or of ours).
UniqueFd open_trusted_result(const std::string& path, uid_t owner) {
    fs::path target(path);
    UniqueFd dir = open_callers_folder(target, owner);
    if (!dir) return UniqueFd();
    struct stat st;
    UniqueFd fd(
        ::openat(dir.get(), target.filename().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return fd;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (st.st_uid != owner && st.st_uid != ::geteuid()))
        return UniqueFd();
    return fd;
}

void write_result(int fd, std::string_view text) {
    if (::ftruncate(fd, 0) != 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Result<void> launch_elevated_op(const fs::path& job_file) {
    auto run = ZRT_TRY(platform::run_elevated_self(job_file));
    if (run == platform::Elevation::Refused) return fail(std::string(refused));
    return success();
}

Result<void> run_elevated_job(const std::vector<FileOp>& ops) {
    if (ops.empty()) return success();
    std::lock_guard lock(job_mutex());

    auto folder = ZRT_TRY(make_job_folder());
    // The job's folder goes however the job ends.
    ScopeGuard remove_folder([&] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    fs::path job_path = folder / "job.json";
    fs::path result_path = folder / "result.txt";

    auto text = ZRT_TRY(job_text(Job{ops, result_path.string()}));
    // Readable and writable by its owner alone whatever the umask: the elevated side refuses a job
    // file that anybody else could have changed.
    ZRT_TRY(write_file(job_path, text, 0600));
    ZRT_TRY(launch_elevated_op(job_path));
    auto result = read_file(result_path);
    if (!result || !is_valid_utf8(*result)) return fail(std::string(no_answer));
    if (trim(*result) == "ok") return success();
    return fail(*result);
}

int elevated_op_main(const std::vector<std::string>& args) {
    if (args.empty()) return exit_no_argument;
    uid_t owner = invoking_uid();
    auto text = read_trusted_job(args[0], owner);
    if (!text) return exit_unreadable_job;
    auto job = parse_job(*text);
    if (!job) return exit_not_a_job;
    UniqueFd result = open_trusted_result(job->result_path, owner);
    if (!result) return exit_not_a_job;

    auto applied = apply_file_ops(job->ops);
    std::string answer = applied ? std::string("ok") : applied.error();
    write_result(result.get(), answer);
    return applied ? exit_done : exit_op_failed;
}

}  // namespace zrt::ops
