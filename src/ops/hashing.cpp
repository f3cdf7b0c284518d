#include "ops/ops.h"

#include "base/owned.h"
#include "base/text.h"
#include "ops/internal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <climits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::ops {

namespace {

constexpr size_t read_chunk = 1 << 20;
constexpr size_t huge_page = 2 << 20;

using DigestCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using DirStream = Owned<DIR, closedir>;

// Fetched once: the implicit fetch of EVP_sha256() costs a provider lookup per digest.
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// One SHA-256 state; restart() makes it reusable, so a worker keeps one for all its files.
class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new()) {
        if (!restart()) m_ctx.reset();
    }
    bool ok() const { return m_ctx != nullptr; }
    bool restart() { return m_ctx && EVP_DigestInit_ex(m_ctx.get(), sha256_md(), nullptr) == 1; }
    bool update(const void* data, size_t size) { return EVP_DigestUpdate(m_ctx.get(), data, size) == 1; }
    std::optional<std::string> finish() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(m_ctx.get(), out.data(), &size) != 1) return std::nullopt;
        return hex_lower(std::string_view(reinterpret_cast<const char*>(out.data()), size));
    }

private:
    DigestCtx m_ctx;
};

// The calling thread's read buffers, each made on first use. The one for large files sits on a
// 2 MiB boundary and asks for a huge page: the kernel's copy into a buffer on 4 KiB pages made a
// 1 GiB file's digest take 1.17 s instead of 0.80 s. Small files skip it, so a worker that only
// meets those never pays for a huge page.
constexpr off_t large_file = 8 << 20;

char* read_buffer(bool large) {
    struct Buffer {
        Buffer(size_t alignment, size_t size) : data(static_cast<char*>(std::aligned_alloc(alignment, size))) {
            if (data && alignment == huge_page) ::madvise(data, size, MADV_HUGEPAGE);
        }
        ~Buffer() { std::free(data); }
        char* data;
    };
    if (large) {
        thread_local Buffer buffer(huge_page, huge_page);
        return buffer.data;
    }
    thread_local Buffer buffer(alignof(std::max_align_t), read_chunk);
    return buffer.data;
}

// Reads the open file to its end through `digest`, a chunk of 1 MiB at a time.
std::optional<std::string> digest_of_open_file(int fd, off_t size, Sha256& digest) {
    char* buffer = read_buffer(size >= large_file);
    if (!buffer) return std::nullopt;
    bool good = digest.restart();
    while (good) {
        ssize_t n = ::read(fd, buffer, read_chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        good = digest.update(buffer, static_cast<size_t>(n));
    }
    if (!good) return std::nullopt;
    return digest.finish();
}

// A regular file's digest; `flags` adds O_NOFOLLOW inside a tree. Opened without waiting and
// checked again once open, for a file swapped between the look and the open: a FIFO would wait
// for a writer forever and a device may never end.
std::optional<std::string> sha256_regular(const char* path, int flags, Sha256& digest) {
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size > static_cast<off_t>(read_chunk)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return digest_of_open_file(fd.get(), st.st_size, digest);
}

// A link inside a tree stands for its own target text, never for what it leads to: following it
// could leave the tree or loop back into it (`l → .`). The text is tagged so that a link never
// digests like a file that happens to hold the same text.
constexpr std::string_view link_tag = "symlink\n";

std::optional<std::string> sha256_link(const char* path, Sha256& digest) {
    std::array<char, PATH_MAX> target;
    ssize_t length = ::readlink(path, target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::nullopt;
    if (!digest.restart() || !digest.update(link_tag.data(), link_tag.size()) ||
        !digest.update(target.data(), static_cast<size_t>(length)))
        return std::nullopt;
    return digest.finish();
}

struct TreeEntry {
    std::string relative;  // UTF-8 (invalid bytes replaced), "/" separators, no leading "/"
    std::string full;      // the root joined with the entry's own bytes
    bool link = false;
};

std::string relative_text(std::string_view raw) {
    bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string text = ascii ? std::string(raw) : valid_utf8(raw);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Lists every non-folder below a root without following any link: a link is an entry of its
// own, so a tree always ends, however its links point. Folders are opened by descriptor, one
// level at a time, and each one is checked against those above it, so a loop of mounts ends too.
class TreeWalk {
public:
    explicit TreeWalk(std::string root) : m_root(std::move(root)) {}

    bool walk(UniqueFd folder_fd) { return folder(std::move(folder_fd), ""); }
    std::vector<TreeEntry>& entries() { return m_entries; }

private:
    bool folder(UniqueFd fd, const std::string& relative) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) return false;
        std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(m_above.begin(), m_above.end(), id) != m_above.end()) return false;
        m_above.push_back(id);
        DirStream dir(::fdopendir(fd.get()));
        if (!dir) return false;
        fd.release();  // the stream owns it now
        bool good = true;
        while (good) {
            errno = 0;
            struct dirent* entry = ::readdir(dir.get());
            if (!entry) {
                good = errno == 0;
                break;
            }
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                // Some file systems leave the type out of the listing.
                if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            // A FIFO, socket or device cannot be digested as a file: the tree has no digest, and
            // nothing is opened to find that out.
            if (type != DT_DIR && type != DT_LNK && type != DT_REG) {
                good = false;
                break;
            }
            if (type == DT_DIR) {
                UniqueFd child_fd(::openat(::dirfd(dir.get()), entry->d_name,
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                good = child_fd && folder(std::move(child_fd), child);
                continue;
            }
            std::string full = m_root + "/" + child;
            m_entries.push_back({relative_text(child), std::move(full), type == DT_LNK});
        }
        m_above.pop_back();
        return good;
    }

    std::string m_root;
    std::vector<TreeEntry> m_entries;
    std::vector<std::pair<dev_t, ino_t>> m_above;
};

// Digests the entries on `workers` threads (the calling one among them), each taking the next
// entry not yet taken; nothing when any one fails. Each slot is written by one thread only.
std::optional<std::vector<std::string>> digest_entries(const std::vector<TreeEntry>& entries, unsigned workers) {
    std::vector<std::string> digests(entries.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        Sha256 digest;
        if (!digest.ok()) {
            failed = true;
            return;
        }
        for (size_t i = next++; i < entries.size() && !failed; i = next++) {
            const TreeEntry& entry = entries[i];
            auto hex = entry.link ? sha256_link(entry.full.c_str(), digest)
                                  : sha256_regular(entry.full.c_str(), O_NOFOLLOW, digest);
            if (!hex) failed = true;
            else digests[i] = std::move(*hex);
        }
    };
    std::vector<std::jthread> helpers;
    size_t threads = std::min<size_t>(workers, entries.size());
    try {
        for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those that started and the calling one share the work.
    }
    work();
    helpers.clear();
    if (failed) return std::nullopt;
    return digests;
}

unsigned default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    if (!digest.ok() || !digest.update(bytes.data(), bytes.size())) return {};
    return digest.finish().value_or(std::string());
}

std::optional<std::string> sha256_file(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return sha256_dir(path);
    // Anything but a regular file is refused before it is opened.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    Sha256 digest;
    if (!digest.ok()) return std::nullopt;
    return sha256_regular(path.c_str(), 0, digest);
}

std::optional<std::string> hash_path(const fs::path& path) { return sha256_file(path); }

std::optional<std::string> sha256_dir(const fs::path& root, unsigned workers) {
    // The root itself may be a link to a folder; below it no link is followed.
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string base = root.native();
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    TreeWalk walk(base == "/" ? std::string() : base);
    if (!walk.walk(std::move(fd))) return std::nullopt;
    auto& entries = walk.entries();
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
        if (int c = a.relative.compare(b.relative); c != 0) return c < 0;
        return fs::path(a.full).compare(fs::path(b.full)) < 0;
    });
    auto digests = digest_entries(entries, workers == 0 ? default_workers() : workers);
    if (!digests) return std::nullopt;
    Sha256 digest;
    if (!digest.ok()) return std::nullopt;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& relative = entries[i].relative;
        const auto& file = (*digests)[i];
        if (!digest.update(relative.data(), relative.size()) || !digest.update(file.data(), file.size()))
            return std::nullopt;
    }
    return digest.finish();
}

std::string file_install_state(const fs::path& installed, const fs::path& package) {
    struct stat st;
    if (installed.empty() || ::stat(installed.c_str(), &st) != 0) return std::string(state_missing);
    // Without a package copy the answer cannot be anything else: spare reading the installed item.
    if (package.empty()) return std::string(state_unknown);
    auto have = sha256_file(installed);
    auto want = sha256_file(package);
    if (!have || !want) return std::string(state_unknown);
    return std::string(*have == *want ? state_current : state_outdated);
}

}  // namespace zrt::ops
