/*
 * Reads whole files into memory and writes new ones without ever truncating an existing file. Both
 * write_file and write_unique_file open through create_new and hand the descriptor to
 * fill_new_file, which closes it and removes the file on failure. write_file_atomic adds a rename
 * on top, so the target name moves to the new content only once that is complete and flushed.
 * System errors come back as text, taken from errno before any cleanup call can change it.
 */
#include "platform/files.h"

#include "platform/regular_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::platform {

namespace {

std::string errno_text() { return std::strerror(errno); }

// A new file only: never an existing one, never through a planted link.
int create_new(const fs::path& path) {
    // O_EXCL makes an existing name fail with EEXIST, even a dangling link, and write_unique_file
    // retries on exactly that error. The process's umask narrows the 0666.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Writes everything, flushes and closes `fd`; on failure removes `path`, the file it was made as.
Result<void> fill_new_file(int fd, const fs::path& path, std::string_view bytes) {
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`. Empty input skips it
    // and still leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto text = errno_text();
            ::close(fd);
            ::unlink(path.c_str());
            return fail(text);
        }
        done += static_cast<size_t>(n);
    }
    // Close whatever fsync says, so that a failed flush does not leak the descriptor.
    int flushed = ::fsync(fd) == 0 ? 0 : errno;
    int closed = ::close(fd) == 0 ? 0 : errno;
    // When both calls fail, the flush error is reported, as it came first.
    if (int err = flushed ? flushed : closed) {
        ::unlink(path.c_str());
        return fail(std::strerror(err));
    }
    return success();
}

// Eight letters and digits; the name is created exclusively all the same, so a clash only retries.
std::string random_suffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    // GRND_NONBLOCK avoids waiting for the random pool early in boot. If no full value comes back,
    // the process id and a counter stand in, so the bits still vary between processes and calls.
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ counter++ * 0x9E3779B97F4A7C15ull;
    std::string out;
    // sizeof counts the closing NUL, so one less gives the 62 characters. Each round takes a
    // remainder and divides: 63 gives B, B and then six times A.
    for (int i = 0; i < 8; ++i, bits /= (sizeof letters - 1)) out += letters[bits % (sizeof letters - 1)];
    return out;
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const fs::path& path) {
    auto opened = open_regular_file(path);
    if (opened.fd < 0) {
        if (opened.not_regular) return fail("não é um arquivo comum");
        // Only ENOENT counts as absent and succeeds with an empty optional; a denied permission,
        // for one, stays a failure.
        if (opened.error == ENOENT) return std::optional<std::string>{};
        return fail(std::strerror(opened.error));
    }
    int fd = opened.fd;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto text = errno_text();
            ::close(fd);
            return fail(text);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(out));
}

Result<std::string> read_file(const fs::path& path) {
    auto text = read_file_if_present(path);
    if (!text) return text.failure();
    if (!*text) return fail(std::strerror(ENOENT));
    return std::move(**text);
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
    int fd = create_new(path);
    if (fd < 0) return fail(errno_text());
    return fill_new_file(fd, path, bytes);
}

Result<fs::path> write_unique_file(const fs::path& base, std::string_view bytes) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path path = base;
        path += "." + random_suffix();
        int fd = create_new(path);
        // Only a name clash earns another try, up to 64 in all; any other error would most likely
        // repeat and ends the loop at once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return fail(errno_text());
        ZRT_TRY(fill_new_file(fd, path, bytes));
        return path;
    }
    return fail(std::strerror(EEXIST));
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp_base) {
    fs::path base = tmp_base;
    // The default temporary name lies beside the target because rename cannot cross file systems;
    // a caller's own tmp_base must be on the target's file system too.
    if (base.empty()) {
        base = path;
        base += ".tmp";
    }
    auto tmp = write_unique_file(base, bytes);
    if (!tmp) return tmp.failure();
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        auto text = errno_text();
        ::unlink(tmp->c_str());
        return fail(text);
    }
    return success();
}

Result<void> create_dirs(const fs::path& dir) {
    if (dir.empty()) return success();
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return success();
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // EEXIST is passed over, since a parent may be there already or another process may have
        // just made it. A plain file under the last name also gives EEXIST, which the folder check
        // after the loop catches.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_text());
    }
    if (!fs::is_directory(dir, ec)) return fail(std::strerror(ENOTDIR));
    return success();
}

}  // namespace zrt::platform
