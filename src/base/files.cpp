#include "base/files.h"

#include "base/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::platform {

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text());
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
    return out;
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno_text());
    size_t done = 0;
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
    if (int err = flushed ? flushed : closed) {
        ::unlink(path.c_str());
        return fail(errno_text(err));
    }
    return success();
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp_path) {
    fs::path tmp = tmp_path;
    if (tmp.empty()) {
        tmp = path;
        tmp += ".tmp";
    }
    ZRT_TRY(write_file(tmp, bytes));
    return move_into_place(tmp, path);
}

Result<void> move_into_place(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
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
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_text());
    }
    if (!fs::is_directory(dir, ec)) return fail(errno_text(ENOTDIR));
    return success();
}

}  // namespace zrt::platform
