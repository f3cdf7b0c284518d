#include "ops/ops.h"

#include "base/beneath.h"
#include "base/files.h"
#include "base/guarded.h"
#include "base/owned.h"
#include "base/text.h"
#include "ops/internal.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace zrt::ops {

namespace {

using ArchiveReader = Owned<archive, archive_read_free>;

constexpr size_t read_block = 1 << 20;
constexpr uint64_t bytes_per_mib = 1 << 20;
constexpr uint64_t unpack_size_multiple = 100;
constexpr uint64_t unpack_size_floor = 64 * bytes_per_mib;
// Resource-fork shadows that the Mac's own unpacker folds back into the files they belong to.
constexpr std::string_view mac_metadata_prefix = "__MACOSX/";

std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "erro desconhecido";
}

Failure refused(const std::string& why) { return fail(std::string(package_refused_lead) + why); }

// The entry's path as components, without "." and empty ones; nothing when it is absolute or
// climbs with "..".
std::optional<std::vector<std::string>> entry_components(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.emplace_back(part);
    }
    return parts;
}

// A cheap first look at a link's target; the kernel has the last word once the tree is written.
bool link_text_stays_inside(const std::vector<std::string>& entry, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    fs::path resolved = fs::path();
    for (size_t i = 0; i + 1 < entry.size(); ++i) resolved /= entry[i];
    resolved = (resolved / target).lexically_normal();
    return resolved.empty() || *resolved.begin() != "..";
}

std::string join(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// What the threads of one unpack share.
struct Unpack {
    Unpack(int root, std::string archive_name, const UnpackLimits& limits, mode_t umask)
        : root(root), archive_name(std::move(archive_name)), limits(limits), umask(umask) {}

    int root;
    std::string archive_name;
    UnpackLimits limits;
    mode_t umask;
    std::atomic<uint64_t> bytes = 0;
    std::atomic<bool> stopped = false;
    std::mutex failure_mutex;
    std::optional<Failure> failure;

    // Keeps the first failure and stops every thread.
    void record(const Failure& what) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = what;
        stopped = true;
    }
};

Failure too_large(const Unpack& unpack) {
    uint64_t limit = unpack.limits.max_bytes;
    std::string size = limit >= bytes_per_mib ? std::to_string(limit / bytes_per_mib) + " MB" : std::to_string(limit) + " bytes";
    return refused(unpack.archive_name + " passa de " + size + " descompactado");
}

// Writes entries below one folder through its descriptor: every path is opened relative to it
// without following any link, so the depth of the folder itself costs nothing per entry.
class TreeWriter {
public:
    explicit TreeWriter(Unpack& unpack) : m_unpack(unpack) {}

    Result<void> write(archive* in, archive_entry* entry);

    struct Folder {
        std::string relative;
        mode_t mode;
        struct timespec times[2];
    };
    const std::vector<Folder>& folders() const { return m_folders; }
    const std::vector<std::string>& links() const { return m_links; }

private:
    Result<int> parent_folder(const std::vector<std::string>& parts, const std::string& name);
    Result<void> write_folder(int parent, const std::vector<std::string>& parts, const std::string& name,
                              archive_entry* entry);
    Result<void> write_file(int parent, const std::string& leaf, const std::string& name, archive* in,
                            archive_entry* entry);
    Result<void> write_link(int parent, const std::vector<std::string>& parts, const std::string& name,
                            archive_entry* entry);
    // Makes room for a new entry: an old file or link of that name goes, a folder stays (and fails).
    bool replace_existing(int parent, const std::string& leaf);
    Failure system_failure(const std::string& name, int err) const;

    Unpack& m_unpack;
    // Entries come grouped by folder: the last parent stays open.
    std::string m_parent_path;
    UniqueFd m_parent;
    std::vector<Folder> m_folders;
    std::vector<std::string> m_links;
};

struct timespec entry_time(bool is_set, time_t seconds, long nanoseconds) {
    if (!is_set) return {0, UTIME_OMIT};
    return {seconds, nanoseconds};
}

void entry_times(archive_entry* entry, struct timespec times[2]) {
    times[0] = entry_time(archive_entry_atime_is_set(entry), archive_entry_atime(entry), archive_entry_atime_nsec(entry));
    times[1] = entry_time(archive_entry_mtime_is_set(entry), archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
}

bool has_times(const struct timespec times[2]) { return times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT; }

Failure TreeWriter::system_failure(const std::string& name, int err) const {
    if (err == ELOOP) return refused("a entrada " + name + " passa por um link");
    return fail(name + ": " + errno_text(err));
}

Result<int> TreeWriter::parent_folder(const std::vector<std::string>& parts, const std::string& name) {
    if (parts.size() == 1) return m_unpack.root;
    std::string parent = join(parts, parts.size() - 1);
    if (m_parent && parent == m_parent_path) return m_parent.get();
    constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    UniqueFd fd(open_beneath(m_unpack.root, parent, folder_flags, Resolve::NoLinks));
    if (!fd && errno == ENOENT) {
        // Folders the archive does not list (or lists later): made on the way.
        UniqueFd current;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            int at = current ? current.get() : m_unpack.root;
            int next = open_beneath(at, parts[i], folder_flags, Resolve::NoLinks);
            if (next < 0 && errno == ENOENT) {
                if (::mkdirat(at, parts[i].c_str(), 0755) != 0 && errno != EEXIST) return system_failure(name, errno);
                next = open_beneath(at, parts[i], folder_flags, Resolve::NoLinks);
            }
            if (next < 0) return system_failure(name, errno);
            current.reset(next);
        }
        fd = std::move(current);
    }
    if (!fd) return system_failure(name, errno);
    m_parent = std::move(fd);
    m_parent_path = std::move(parent);
    return m_parent.get();
}

bool TreeWriter::replace_existing(int parent, const std::string& leaf) {
    struct stat st;
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlinkat(parent, leaf.c_str(), 0) == 0;
}

Result<void> TreeWriter::write_folder(int parent, const std::vector<std::string>& parts, const std::string& name,
                                      archive_entry* entry) {
    const std::string& leaf = parts.back();
    // The owner keeps the right to fill and later remove it, whatever the archive says.
    mode_t mode = ((archive_entry_perm(entry) & 0777) | 0700) & ~m_unpack.umask;
    if (::mkdirat(parent, leaf.c_str(), mode) != 0) {
        if (errno != EEXIST) return system_failure(name, errno);
        struct stat st;
        if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return system_failure(name, errno);
        if (S_ISLNK(st.st_mode)) return refused("a entrada " + name + " passa por um link");
        if (!S_ISDIR(st.st_mode)) return system_failure(name, ENOTDIR);
    }
    Folder folder{join(parts, parts.size()), mode, {}};
    entry_times(entry, folder.times);
    m_folders.push_back(std::move(folder));
    return success();
}

Result<void> TreeWriter::write_file(int parent, const std::string& leaf, const std::string& name, archive* in,
                                    archive_entry* entry) {
    const uint64_t max_bytes = m_unpack.limits.max_bytes;
    if (archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) > max_bytes - m_unpack.bytes)
        return too_large(m_unpack);
    constexpr int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    mode_t mode = archive_entry_perm(entry) & 0777;
    UniqueFd out(::openat(parent, leaf.c_str(), create_flags, mode));
    if (!out && errno == EEXIST && replace_existing(parent, leaf)) out.reset(::openat(parent, leaf.c_str(), create_flags, mode));
    if (!out) return system_failure(name, errno);

    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(in, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail(archive_error(in));
        if (m_unpack.bytes.fetch_add(size, std::memory_order_relaxed) + size > max_bytes) return too_large(m_unpack);
        if (m_unpack.stopped.load(std::memory_order_relaxed)) return success();
        const char* data = static_cast<const char*>(buffer);
        while (size > 0) {
            ssize_t n = ::pwrite(out.get(), data, size, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return system_failure(name, n < 0 ? errno : EIO);
            data += n;
            offset += n;
            size -= static_cast<size_t>(n);
        }
    }
    struct timespec times[2];
    entry_times(entry, times);
    if (has_times(times)) ::futimens(out.get(), times);
    if (out.close() != 0) return system_failure(name, errno);
    return success();
}

Result<void> TreeWriter::write_link(int parent, const std::vector<std::string>& parts, const std::string& name,
                                    archive_entry* entry) {
    const char* target = archive_entry_symlink(entry);
    if (!link_text_stays_inside(parts, target)) return refused("o link " + name + " não aponta para dentro do pacote");
    const std::string& leaf = parts.back();
    int rc = ::symlinkat(target, parent, leaf.c_str());
    if (rc != 0 && errno == EEXIST && replace_existing(parent, leaf)) rc = ::symlinkat(target, parent, leaf.c_str());
    if (rc != 0) return system_failure(name, errno);
    m_links.push_back(join(parts, parts.size()));
    return success();
}

Result<void> TreeWriter::write(archive* in, archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    auto parts = entry_components(name);
    if (!parts) return refused("a entrada " + name + " sai da pasta do pacote");
    if (name.starts_with(mac_metadata_prefix) || parts->empty()) return success();
    if (archive_entry_hardlink(entry)) return refused("a entrada " + name + " é um link físico");

    int parent = ZRT_TRY(parent_folder(*parts, name));
    switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: return write_folder(parent, *parts, name, entry);
    case AE_IFREG: return write_file(parent, parts->back(), name, in, entry);
    case AE_IFLNK: return write_link(parent, *parts, name, entry);
    default: return refused("a entrada " + name + " não é arquivo, pasta nem link");
    }
}

ArchiveReader open_reader(const fs::path& archive_path, Unpack& unpack) {
    ArchiveReader in(archive_read_new());
    if (!in) {
        unpack.record(fail("sem memória"));
        return in;
    }
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), read_block) != ARCHIVE_OK) {
        unpack.record(fail(archive_error(in.get())));
        in.reset();
    }
    return in;
}

// Files large enough that inflating them beside the main stream pays for a second reader.
bool is_large(archive_entry* entry) {
    constexpr la_int64_t large_bytes = 2 << 20;
    return archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
           archive_entry_size(entry) >= large_bytes;
}

// Inflates large entries on a few threads of their own, each with its own reader moving forward
// through the archive: a package of a few big files unpacks at several times the speed of one
// stream, and one of many small files never starts a thread.
class LargeEntryPool {
public:
    LargeEntryPool(const fs::path& archive_path, Unpack& unpack) : m_archive(archive_path), m_unpack(unpack) {}
    ~LargeEntryPool() { close(); }

    // Hands the entry to an idle helper (started if need be). False when all are busy: the
    // caller's own reader is at the entry already and writes it sooner than any queue would.
    bool try_add(uint64_t index) {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() < m_idle) {
            m_queue.push_back(index);
            m_ready.notify_one();
            return true;
        }
        if (m_threads.size() >= max_helpers) return false;
        m_queue.push_back(index);
        m_writers.emplace_back(m_unpack);
        m_threads.emplace_back([this, &writer = m_writers.back()] { run(writer); });
        return true;
    }

    // Waits until every entry handed over is written (or the unpack stopped).
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        m_threads.clear();
    }

private:
    static constexpr size_t max_helpers = 3;

    void run(TreeWriter& writer) {
        ArchiveReader in = open_reader(m_archive, m_unpack);
        uint64_t next = 0;
        while (in) {
            uint64_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
                --m_idle;
                if (m_queue.empty()) return;
                index = m_queue.front();
                m_queue.pop_front();
            }
            archive_entry* entry = nullptr;
            while (next <= index) {
                if (m_unpack.stopped) return;
                if (int rc = archive_read_next_header(in.get(), &entry); rc < ARCHIVE_WARN || rc == ARCHIVE_EOF) {
                    m_unpack.record(fail(archive_error(in.get())));
                    return;
                }
                ++next;
            }
            if (auto written = writer.write(in.get(), entry); !written) {
                m_unpack.record(written.failure());
                return;
            }
        }
    }

    fs::path m_archive;
    Unpack& m_unpack;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<uint64_t> m_queue;
    size_t m_idle = 0;
    bool m_closed = false;
    std::deque<TreeWriter> m_writers;  // helpers write only files: no links or folders to judge
    std::vector<std::jthread> m_threads;
};

// Reads the archive in order, writing each entry or handing a large one to the pool.
void unpack_entries(const fs::path& archive_path, Unpack& unpack, TreeWriter& writer) {
    ArchiveReader in = open_reader(archive_path, unpack);
    if (!in) return;
    LargeEntryPool pool(archive_path, unpack);
    for (uint64_t index = 0; !unpack.stopped; ++index) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return unpack.record(fail(archive_error(in.get())));
        if (index >= unpack.limits.max_entries)
            return unpack.record(refused(unpack.archive_name + " tem mais de " +
                                         std::to_string(unpack.limits.max_entries) + " entradas"));
        if (is_large(entry) && pool.try_add(index)) continue;
        if (auto written = writer.write(in.get(), entry); !written) {
            return unpack.record(written.failure());
        }
    }
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t current_umask() {
    auto status = read_file("/proc/self/status");
    size_t at = status ? status->find("\nUmask:") : std::string::npos;
    if (at == std::string::npos) return 022;
    return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
}

}  // namespace

#ifdef ZRT_TEST_HOOKS
namespace {
Guarded<std::optional<UnpackLimits>>& limits_for_tests() {
    static Guarded<std::optional<UnpackLimits>> limits;
    return limits;
}
}  // namespace

void set_unpack_limits_for_tests(std::optional<UnpackLimits> limits) {
    limits_for_tests().with_lock([&](auto& slot) { slot = limits; });
}
#endif

UnpackLimits unpack_limits_for(uint64_t archive_bytes) {
#ifdef ZRT_TEST_HOOKS
    if (auto forced = limits_for_tests().with_lock([](auto& slot) { return slot; })) return *forced;
#endif
    UnpackLimits limits;
    uint64_t scaled = archive_bytes > limits.max_bytes / unpack_size_multiple ? limits.max_bytes
                                                                                : archive_bytes * unpack_size_multiple;
    limits.max_bytes = std::clamp(scaled, unpack_size_floor, unpack_ceiling_bytes);
    return limits;
}

Result<void> extract_zip(const fs::path& archive_path, const fs::path& dest, const UnpackLimits& limits) {
    UniqueFd root(::open(dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return fail(errno_text());
    Unpack unpack(root.get(), path_text(archive_path.filename()), limits, current_umask());

    TreeWriter writer(unpack);
    unpack_entries(archive_path, unpack, writer);
    if (unpack.failure) return *unpack.failure;

    // Only now is the tree complete: a chain of links is judged by where it really ends up.
    for (const auto& link : writer.links()) {
        UniqueFd target(open_beneath(root.get(), link, O_PATH | O_CLOEXEC, Resolve::Beneath));
        if (!target) return refused("o link " + link + " não aponta para dentro do pacote");
    }
    // Folder modes and times last: a helper may have made the folder before its own entry came,
    // and writing into a folder changes its time.
    for (const auto& folder : writer.folders()) {
        UniqueFd fd(open_beneath(root.get(), folder.relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC, Resolve::NoLinks));
        if (!fd) continue;
        ::fchmod(fd.get(), folder.mode);
        if (has_times(folder.times)) ::futimens(fd.get(), folder.times);
    }
    return success();
}

namespace {

// Visits every link below the folder open as `dir`, `prefix` being its path from the root.
Result<void> check_links_below(int root, int dir, const std::string& prefix) {
    for (const auto& name : ZRT_TRY(list_folder(dir))) {
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_text());
        if (S_ISLNK(st.st_mode)) {
            UniqueFd target(open_beneath(root, relative, O_PATH | O_CLOEXEC, Resolve::Beneath));
            if (!target) return refused("o link " + relative + " não aponta para dentro do pacote");
        } else if (S_ISDIR(st.st_mode)) {
            UniqueFd child(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return fail(errno_text());
            ZRT_TRY(check_links_below(root, child.get(), relative));
        }
    }
    return success();
}

}  // namespace

Result<void> check_links_inside(const fs::path& root) {
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(errno_text());
    return check_links_below(fd.get(), fd.get(), "");
}

}  // namespace zrt::ops
