#include "ops/ops.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/internal.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace zrt::ops {

namespace {

// Folders a removal may take away once they are left empty.
constexpr std::array<std::string_view, 9> cleanup_names = {
    "Contents",           "Win64",              "Halvenor",
    "Relayo.ofx.bundle",  "Datamosh.ofx.bundle", "ZyrnBlob.ofx.bundle",
    "ZyrnShift.ofx.bundle", "Rastrel.ofx.bundle", "ZyrnCamera.ofx.bundle",
};
constexpr int max_cleanup_levels = 3;

bool exists_following_links(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_cleanup_name(const fs::path& dir) {
    auto name = dir.filename().native();
    for (auto known : cleanup_names)
        if (name == known) return true;
    return false;
}

void remove_empty_parents(const fs::path& dst) {
    fs::path dir = dst.parent_path();
    for (int level = 0; level < max_cleanup_levels; ++level) {
        if (dir.empty() || !is_cleanup_name(dir)) return;
        if (::rmdir(dir.c_str()) != 0) return;
        dir = dir.parent_path();
    }
}

Result<void> apply_removal(const fs::path& dst) {
    if (exists_following_links(dst)) {
        if (auto removed = remove_path(dst); !removed) return fail(path_text(dst) + ": " + removed.error());
    }
    remove_empty_parents(dst);
    return success();
}

Result<void> apply_copy(const fs::path& src, const fs::path& dst) {
    fs::path parent = dst.parent_path();
    if (auto made = create_dirs(parent); !made) return fail(path_text(parent) + ": " + made.error());
    fs::path tmp = temp_sibling(dst);
    (void)remove_path(tmp);
    if (auto copied = copy_tree(src, tmp); !copied)
        return fail(path_text(src) + " -> " + path_text(tmp) + ": " + copied.error());
    std::error_code ec;
    if (fs::is_directory(dst, ec)) (void)remove_path(dst);
    if (::rename(tmp.c_str(), dst.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        (void)remove_path(tmp);
        return fail(path_text(dst) + ": " + reason + " (o programa está aberto?)");
    }
    auto want = sha256_file(src);
    auto have = sha256_file(dst);
    if (!want || !have || *want != *have) return fail("verificação falhou em " + path_text(dst));
    return success();
}

}  // namespace

fs::path temp_sibling(const fs::path& target) {
    fs::path sibling = target;
    sibling.replace_extension("hvktmp");
    return sibling;
}

Result<void> copy_tree(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        // Follows a link at `src`; the permission bits come along.
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(ec.message());
        return success();
    }
    ZRT_TRY(create_dirs(dst));
    fs::directory_iterator it(src, ec);
    if (ec) return fail(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto name = it->path().filename();
        ZRT_TRY(copy_tree(src / name, dst / name));
    }
    return success();
}

Result<void> remove_path(const fs::path& path) {
    std::error_code ec;
    // A link to a folder is taken away as a link: nothing is deleted through it.
    if (fs::is_directory(path, ec))
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec) return fail(ec.message());
    return success();
}

Result<void> apply_file_ops(const std::vector<FileOp>& ops) {
    for (const auto& op : ops) {
        auto done = op.src ? apply_copy(fs::path(*op.src), fs::path(op.dst)) : apply_removal(fs::path(op.dst));
        if (!done) return done;
    }
    return success();
}

}  // namespace zrt::ops
