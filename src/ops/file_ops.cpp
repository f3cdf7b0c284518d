#include "ops/ops.h"

#include "base/beneath.h"
#include "base/text.h"
#include "ops/internal.h"
#include "products/products.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::ops {

namespace {

// Folders a removal may take away once they are left empty: these, and the plug-in bundles the
// catalogue marks so.
constexpr std::array<std::string_view, 3> cleanup_names = {"Contents", "Win64", "Halvenor"};
constexpr std::string_view bundle_suffix = ".ofx.bundle";
constexpr int max_cleanup_levels = 3;

bool is_cleanup_name(const fs::path& dir) {
    const fs::path file_name = dir.filename();
    std::string_view name = file_name.native();
    for (auto known : cleanup_names)
        if (name == known) return true;
    if (!name.ends_with(bundle_suffix)) return false;
    const auto* product = products::find_by_name(name.substr(0, name.size() - bundle_suffix.size()));
    return product && product->clears_empty_bundle;
}

// Removes `name` in `folder` with everything below it; a link goes as a link.
Result<void> remove_at(int folder, const std::string& name) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_text());
    if (S_ISDIR(st.st_mode)) {
        UniqueFd dir(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) return fail(errno_text());
        for (const auto& child : ZRT_TRY(list_folder(dir.get()))) ZRT_TRY(remove_at(dir.get(), child));
    }
    if (::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) return fail(errno_text());
    return success();
}

// Copies the open regular file `in` to a new file `name` in `folder`, with its permission bits
// (never set-user or set-group bits: the copy may belong to the administrator).
Result<void> copy_file_at(int in, const struct stat& st, int folder, const std::string& name) {
    UniqueFd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return fail(errno_text());
    off_t left = st.st_size;
    while (left > 0) {
        ssize_t n = ::copy_file_range(in, nullptr, out.get(), nullptr, static_cast<size_t>(left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            n = ::sendfile(out.get(), in, nullptr, static_cast<size_t>(left));
        if (n < 0) return fail(errno_text());
        if (n == 0) break;  // the file shrank while copying
        left -= n;
    }
    if (::fchmod(out.get(), st.st_mode & 0777) != 0) return fail(errno_text());
    if (out.close() != 0) return fail(errno_text());
    return success();
}

// Copies a folder tree entry by entry through descriptors. A link is copied as a link, and only
// when it leads somewhere inside the source tree: the copy never reaches outside what it was
// asked to copy, and the new tree reads exactly as the source does.
class TreeCopy {
public:
    explicit TreeCopy(int source_root) : m_source_root(source_root) {}

    Result<void> folder(int source, const std::string& relative, int target_parent, const std::string& name) {
        if (::mkdirat(target_parent, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno_text());
        UniqueFd target(::openat(target_parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target) return fail(errno_text());
        auto names = ZRT_TRY(list_folder(source));
        for (const auto& child : names)
            ZRT_TRY(entry(source, relative.empty() ? child : relative + "/" + child, child, target.get()));
        return success();
    }

private:
    Result<void> entry(int source, const std::string& relative, const std::string& name, int target) {
        struct stat st;
        // Entries that vanish while listing are skipped, as a listing error would be.
        if (::fstatat(source, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return success();
        if (S_ISDIR(st.st_mode)) {
            UniqueFd child(::openat(source, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return fail(errno_text());
            return folder(child.get(), relative, target, name);
        }
        if (S_ISLNK(st.st_mode)) return link(source, relative, name, target);
        if (!S_ISREG(st.st_mode)) return fail(relative + ": não é arquivo, pasta nem link");
        UniqueFd in(::openat(source, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in || ::fstat(in.get(), &st) != 0) return fail(errno_text());
        if (!S_ISREG(st.st_mode)) return fail(relative + ": não é arquivo, pasta nem link");
        return copy_file_at(in.get(), st, target, name);
    }

    Result<void> link(int source, const std::string& relative, const std::string& name, int target) {
        std::string text(PATH_MAX, '\0');
        ssize_t length = ::readlinkat(source, name.c_str(), text.data(), text.size());
        if (length < 0) return fail(errno_text());
        text.resize(static_cast<size_t>(length));
        UniqueFd resolved(open_beneath(m_source_root, relative, O_PATH | O_CLOEXEC, Resolve::Beneath));
        if (!resolved) return fail("o link " + relative + " não aponta para dentro da pasta copiada");
        if (::symlinkat(text.c_str(), target, name.c_str()) != 0) return fail(errno_text());
        return success();
    }

    int m_source_root;
};

// Copies `src` (a file, or a folder tree; a link at `src` itself is followed) to the new entry
// `name` in `folder`.
Result<void> copy_into(const fs::path& src, int folder, const std::string& name) {
    UniqueFd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!in || ::fstat(in.get(), &st) != 0) return fail(errno_text());
    if (S_ISDIR(st.st_mode)) return TreeCopy(in.get()).folder(in.get(), "", folder, name);
    if (!S_ISREG(st.st_mode)) return fail(path_text(src) + ": não é arquivo, pasta nem link");
    return copy_file_at(in.get(), st, folder, name);
}

bool exists_at(int folder, const std::string& name, struct stat* st = nullptr) {
    struct stat local;
    return ::fstatat(folder, name.c_str(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_empty_parents(const fs::path& dst) {
    fs::path dir = dst.parent_path();
    for (int level = 0; level < max_cleanup_levels; ++level) {
        if (dir.empty() || dir == dir.parent_path() || !is_cleanup_name(dir)) return;
        UniqueFd parent = open_folder_no_links(dir.parent_path(), false);
        if (!parent || ::unlinkat(parent.get(), dir.filename().c_str(), AT_REMOVEDIR) != 0) return;
        dir = dir.parent_path();
    }
}

Result<void> apply_removal(const fs::path& dst) {
    std::string name = dst.filename().string();
    UniqueFd parent = open_folder_no_links(dst.parent_path(), false);
    if (!parent) {
        // Nothing is there to remove; a link on the way is no such case.
        if (errno == ENOENT || errno == ENOTDIR) return success();
        return fail(path_text(dst) + ": " + path_error_text(errno));
    }
    if (exists_at(parent.get(), name)) {
        if (auto removed = remove_at(parent.get(), name); !removed) return fail(path_text(dst) + ": " + removed.error());
    }
    remove_empty_parents(dst);
    return success();
}

Result<void> apply_copy(const fs::path& src, const fs::path& dst) {
    fs::path parent_path = dst.parent_path();
    UniqueFd parent = open_folder_no_links(parent_path, true);
    if (!parent) return fail(path_text(parent_path) + ": " + path_error_text(errno));
    std::string name = dst.filename().string();
    fs::path tmp = temp_sibling(dst);
    std::string tmp_name = tmp.filename().string();

    if (exists_at(parent.get(), tmp_name)) (void)remove_at(parent.get(), tmp_name);
    if (auto copied = copy_into(src, parent.get(), tmp_name); !copied)
        return fail(path_text(src) + " -> " + path_text(tmp) + ": " + copied.error());
    // A folder in the way goes first, and so does a link (itself, never what it leads to); a file
    // is replaced by the rename itself.
    struct stat st;
    if (exists_at(parent.get(), name, &st) && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        (void)remove_at(parent.get(), name);
    if (::renameat(parent.get(), tmp_name.c_str(), parent.get(), name.c_str()) != 0) {
        std::string reason = errno_text();
        (void)remove_at(parent.get(), tmp_name);
        return fail(path_text(dst) + ": " + reason + " (o programa está aberto?)");
    }
    auto want = sha256_file(src);
    auto have = sha256_file(dst);
    if (!want || !have || *want != *have) return fail("verificação falhou em " + path_text(dst));
    return success();
}

}  // namespace

Result<void> check_job_paths(const std::vector<FileOp>& ops) {
    for (const auto& op : ops) {
        for (const std::string* path : {op.src ? &*op.src : nullptr, &op.dst}) {
            if (path && !is_plain_absolute_path(*path)) return fail("caminho inválido: " + path_text(fs::path(*path)));
        }
        fs::path parent = fs::path(op.dst).parent_path();
        UniqueFd folder = open_folder_no_links(parent, false);
        if (!folder && errno == ELOOP) return fail(path_text(fs::path(op.dst)) + ": " + path_error_text(ELOOP));
    }
    return success();
}

bool is_plain_absolute_path(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

fs::path temp_sibling(const fs::path& target) {
    fs::path sibling = target;
    sibling.replace_extension("hvktmp");
    return sibling;
}

Result<void> copy_tree(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::path target = fs::absolute(dst, ec);
    if (ec) return fail(ec.message());
    UniqueFd parent = open_folder_no_links(target.parent_path(), true);
    if (!parent) return fail(path_error_text(errno));
    return copy_into(src, parent.get(), target.filename().string());
}

Result<void> remove_path(const fs::path& path) {
    std::error_code ec;
    fs::path target = fs::absolute(path, ec);
    if (ec) return fail(ec.message());
    UniqueFd parent = open_folder_no_links(target.parent_path(), false);
    if (!parent) return fail(path_error_text(errno));
    return remove_at(parent.get(), target.filename().string());
}

Result<void> apply_file_ops(const std::vector<FileOp>& ops) {
    ZRT_TRY(check_job_paths(ops));
    for (const auto& op : ops) {
        auto done = op.src ? apply_copy(fs::path(*op.src), fs::path(op.dst)) : apply_removal(fs::path(op.dst));
        if (!done) return done;
    }
    return success();
}

}  // namespace zrt::ops
