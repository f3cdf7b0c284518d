/*
 * Opens paths relative to a folder's descriptor, with links either confined below that folder or
 * refused. open_beneath leaves the work to the kernel's openat2 and, where that call is missing,
 * falls back to a walk by component for NoLinks only. open_folder_no_links builds on it to reach,
 * and if asked create, an absolute folder from "/". Failures of both are told through errno, so it
 * must be read before another call changes it.
 */
#include "base/beneath.h"

#include "base/owned.h"
#include "base/text.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace zrt {

namespace {

// Set after the first ENOSYS to spare later calls the attempt. Relaxed order is enough, since a
// thread that misses the change merely tries once more.
std::atomic<bool> kernel_lacks_openat2 = false;

// Where openat2 is missing, one component at a time: the same answer for a path without "..",
// at a few more calls per component.
int open_no_links_stepwise(int dir, const std::string& relative, int flags, mode_t mode) {
    // Owns only the folders opened on the way; the caller's dir is held in at alone and so is
    // never closed here.
    UniqueFd current;
    int at = dir;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string name = relative.substr(start, end - start);
        bool last = relative.find_first_not_of('/', end) == std::string::npos;
        start = end + 1;
        // Empty and "." parts are skipped, except at the end: "a/." opens "." inside a, which is a
        // itself.
        if (name.empty() || name == ".") {
            if (!last) continue;
            name = ".";
        }
        if (name == "..") {
            errno = EXDEV;
            return -1;
        }
        struct stat st;
        // Looked at first so that a link is reported as ELOOP: opening one with O_DIRECTORY and
        // O_NOFOLLOW would say ENOTDIR, and a final O_PATH open would succeed on the link itself.
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
        if (last) return ::openat(at, name.c_str(), flags | O_NOFOLLOW, mode);
        int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        current.reset(next);
        at = next;
    }
    errno = ENOENT;
    return -1;
}

}  // namespace

int open_beneath(int dir, const std::string& relative, int flags, Resolve how, mode_t mode) {
    if (!kernel_lacks_openat2.load(std::memory_order_relaxed)) {
        open_how request{};
        request.flags = static_cast<uint64_t>(flags);
        // openat2 answers EINVAL for a mode given when nothing may be created, where openat would
        // ignore it.
        request.mode = (flags & O_CREAT) ? mode : 0;
        request.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        if (how == Resolve::NoLinks) request.resolve |= RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &request, sizeof request);
        // Any error but ENOSYS is the real answer and must not lead to the fallback.
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        kernel_lacks_openat2 = true;
    }
    // Following links safely needs the kernel's help: without it a link is never followed.
    if (how == Resolve::Beneath) {
        errno = ENOSYS;
        return -1;
    }
    return open_no_links_stepwise(dir, relative, flags, mode);
}

UniqueFd open_folder_no_links(const std::filesystem::path& path, bool create) {
    if (!path.is_absolute()) {
        errno = EINVAL;
        return {};
    }
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string relative = path.relative_path().string();
    if (!current || relative.empty()) return current;
    constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    UniqueFd whole(open_beneath(current.get(), relative, folder_flags, Resolve::NoLinks));
    // Only a missing component leads to the creating walk; a link or a refused permission is
    // answered at once.
    if (whole || errno != ENOENT || !create) return whole;

    for (const auto& part : path.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        int next = open_beneath(current.get(), name, folder_flags, Resolve::NoLinks);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means somebody else made the name in the meantime. The open that follows
            // decides whether it is a real folder, since NoLinks refuses a link there.
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return {};
            next = open_beneath(current.get(), name, folder_flags, Resolve::NoLinks);
        }
        if (next < 0) return {};
        current.reset(next);
    }
    return current;
}

Result<std::vector<std::string>> list_folder(int folder) {
    // Opening "." gives a separate descriptor with its own reading position, and one that can be
    // read even when folder was opened with O_PATH.
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(errno_text());
    Owned<DIR, ::closedir> listing(::fdopendir(fd.get()));
    if (!listing) return fail(errno_text());
    // Only after fdopendir succeeded: earlier, a failure would leak the descriptor; never, and it
    // would be closed twice.
    fd.release();  // the listing owns it now
    std::vector<std::string> names;
    while (dirent* item = ::readdir(listing.get())) {
        std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

std::string path_error_text(int err) {
    if (err == ELOOP) return "caminho passa por um link";
    return errno_text(err);
}

}  // namespace zrt
