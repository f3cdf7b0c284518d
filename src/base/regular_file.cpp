/*
 * Opens a path for reading once its mode shows that it names a regular file. The path is looked
 * up, then opened non-blocking, then the descriptor itself is checked; after it has passed,
 * O_NONBLOCK is cleared and the descriptor is handed to the caller.
 */
#include "base/regular_file.h"

#include "base/owned.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zrt {

namespace {

bool refuse(RegularFile& file, mode_t mode) {
    if (S_ISREG(mode)) return false;
    file.not_regular = true;
    file.directory = S_ISDIR(mode);
    return true;
}

int open_without_blocking(const std::filesystem::path& path, LinkRule links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == LinkRule::Follow) return ::open(path.c_str(), flags);
    flags |= O_NOFOLLOW;
    if (links == LinkRule::RefuseAny) {
        open_how how{};
        how.flags = static_cast<unsigned>(flags);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // Any outcome but ENOSYS is final: a link in the middle of the path fails here with ELOOP
        // and must not fall through to the plain open, which would follow it.
        int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
        // Without openat2 only a final link can be refused.
        if (fd >= 0 || errno != ENOSYS) return fd;
    }
    return ::open(path.c_str(), flags);
}

}  // namespace

RegularFile open_regular_file(const std::filesystem::path& path, LinkRule links) {
    RegularFile file;
    struct stat info {};
    if (::fstatat(AT_FDCWD, path.c_str(), &info, links == LinkRule::Follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        file.error = errno;
        return file;
    }
    if (refuse(file, info.st_mode)) return file;
    UniqueFd fd(open_without_blocking(path, links));
    if (!fd) {
        file.error = errno;
        return file;
    }
    // Something else may have taken the name between the look-up and the open.
    if (::fstat(fd.get(), &info) != 0 || refuse(file, info.st_mode)) {
        // A failed fstat leaves `not_regular` false, so errno is reported; a refused type is no
        // system error and reports 0.
        file.error = file.not_regular ? 0 : errno;
        return file;
    }
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
    file.fd = fd.release();
    return file;
}

}  // namespace zrt
