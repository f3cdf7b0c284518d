/*
 * Reads whole regular files and writes new ones, directly or by way of a temporary file renamed
 * over the target. The writing functions meet in fill_new_file, which takes a freshly created
 * descriptor, lets a producer send bytes to it, then flushes and closes. Text already in memory is
 * wrapped as a producer by all_of, so both kinds of source share one path and one cleanup. The
 * atomic variants add a unique name before that step and move_into_place after it.
 */
#include "base/files.h"

#include "base/owned.h"
#include "base/regular_file.h"
#include "base/text.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt {

namespace {

// A new file only: never an existing one, never through a planted link.
UniqueFd create_new(const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Result<void> write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    // write may take fewer bytes than offered: if it takes 4 of 10, the next turn offers the 6
    // from offset 4. An interrupted call is repeated with the same bytes.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text());
        }
        done += static_cast<size_t>(n);
    }
    return success();
}

// Writes what `produce` gives, flushes and closes `fd`; on failure removes `path`, the file it was
// made as.
Result<void> fill_new_file(UniqueFd fd, const fs::path& path, const ByteProducer& produce,
                           std::optional<unsigned> mode = std::nullopt) {
    // Armed before the first byte, so each early return below removes the file. It goes by name,
    // so path must be the file that fd was created as.
    ScopeGuard remove_made([&] { ::unlink(path.c_str()); });
    ZRT_TRY(produce([&fd](std::string_view bytes) { return write_all(fd.get(), bytes); }));
    // fchmod sets the bits regardless of the umask, and comes before fsync so that the flush
    // covers them too.
    if (mode && ::fchmod(fd.get(), static_cast<mode_t>(*mode)) != 0) return fail(errno_text());
    // Close whatever fsync says, so that a failed flush still gives the descriptor back.
    int flushed = ::fsync(fd.get()) == 0 ? 0 : errno;
    int closed = fd.close() == 0 ? 0 : errno;
    // The flush error wins when both fail, as it came first. A failed close also counts as a
    // failed write, and the file is removed.
    if (int err = flushed ? flushed : closed) return fail(errno_text(err));
    remove_made.dismiss();
    return success();
}

// Captures the view, not a copy: the bytes must outlive the producer. The callers here use it up
// within their own call.
ByteProducer all_of(std::string_view bytes) {
    return [bytes](const ChunkWriter& write) { return write(bytes); };
}

// Eight letters and digits; the name is created exclusively all the same, so a clash only retries.
std::string random_suffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    // GRND_NONBLOCK fails instead of waiting when the system's random source is not ready. The
    // process id and a counter then keep names apart between processes and between calls.
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ counter++ * 0x9E3779B97F4A7C15ull;
    std::string out;
    // Takes base-62 digits from the low end, the -1 leaving out the closing NUL. If bits were 125,
    // the digits 1, 2 and six zeros would give "BCAAAAAA".
    for (int i = 0; i < 8; ++i, bits /= (sizeof letters - 1)) out += letters[bits % (sizeof letters - 1)];
    return out;
}

Result<fs::path> fill_unique_file(const fs::path& base, const ByteProducer& produce, std::optional<unsigned> mode) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path path = base;
        path += "." + random_suffix();
        auto fd = create_new(path);
        // Only a name clash is worth another attempt. Once a file is created the loop ends either
        // way, so produce runs at most once.
        if (!fd && errno == EEXIST) continue;
        if (!fd) return fail(errno_text());
        ZRT_TRY(fill_new_file(std::move(fd), path, produce, mode));
        return path;
    }
    return fail(errno_text(EEXIST));
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const fs::path& path) {
    auto opened = open_regular_file(path);
    if (opened.fd < 0) {
        if (opened.not_regular) return fail("não é um arquivo comum");
        // A missing file is a success holding an empty optional; read_file turns it back into an
        // ENOENT failure.
        if (opened.error == ENOENT) return std::optional<std::string>{};
        return fail(errno_text(opened.error));
    }
    UniqueFd fd(opened.fd);
    return std::optional<std::string>(ZRT_TRY(read_open_file(fd.get())));
}

Result<std::string> read_open_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text());
    if (!S_ISREG(st.st_mode)) return fail("não é um arquivo comum");
    std::string out;
    char buf[65536];
    // Reads until the end is reported rather than trusting st_size, which may change while
    // reading. It starts at the descriptor's current position.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text());
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Result<std::string> read_file(const fs::path& path) {
    auto text = ZRT_TRY(read_file_if_present(path));
    if (!text) return fail(errno_text(ENOENT));
    return std::move(*text);
}

Result<void> write_file(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    auto fd = create_new(path);
    if (!fd) return fail(errno_text());
    return fill_new_file(std::move(fd), path, all_of(bytes), mode);
}

Result<fs::path> write_unique_file(const fs::path& base, std::string_view bytes, std::optional<unsigned> mode) {
    return fill_unique_file(base, all_of(bytes), mode);
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp_base) {
    fs::path base = tmp_base;
    // A caller's own base must lie on the same file system as path, because rename cannot cross
    // from one to another.
    if (base.empty()) {
        base = path;
        base += ".tmp";
    }
    auto tmp = ZRT_TRY(write_unique_file(base, bytes));
    return move_into_place(tmp, path);
}

Result<void> write_file_atomic_from(const fs::path& path, const ByteProducer& produce) {
    fs::path base = path;
    base += ".tmp";
    auto tmp = ZRT_TRY(fill_unique_file(base, produce, std::nullopt));
    return move_into_place(tmp, path);
}

Result<void> move_into_place(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // The text is taken before unlink, which may overwrite errno.
        auto text = errno_text();
        ::unlink(from.c_str());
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
        // For "a/b/c" this makes a, a/b and a/b/c in turn. EEXIST is passed over because it is the
        // usual answer for parents already there, or made by another process meanwhile.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_text());
    }
    // EEXIST is also the answer when a plain file has the last name, so the result is checked once
    // more.
    if (!fs::is_directory(dir, ec)) return fail(errno_text(ENOTDIR));
    return success();
}

}  // namespace zrt
