#include "ops/ops.h"

#include "base/owned.h"
#include "ops/internal.h"

#include <archive.h>
#include <archive_entry.h>

namespace zrt::ops {

namespace {

using ArchiveReader = Owned<archive, archive_read_free>;
using ArchiveWriter = Owned<archive, archive_write_free>;

constexpr size_t read_block = 1 << 20;
// Resource-fork shadows that the Mac's own unpacker folds back into the files they belong to.
constexpr std::string_view mac_metadata_prefix = "__MACOSX/";

// A relative path that stays below the folder it is resolved in.
bool stays_inside(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

// A link entry is refused when its target, seen from the link's folder, leads out of the tree.
bool link_stays_inside(const fs::path& entry, const char* target) {
    if (!target || !*target) return false;
    fs::path to(target);
    if (to.is_absolute()) return false;
    fs::path resolved = (entry.parent_path() / to).lexically_normal();
    return !resolved.empty() && *resolved.begin() != "..";
}

std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "erro desconhecido";
}

Result<void> copy_data(archive* in, archive* out) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int rc = archive_read_data_block(in, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) return success();
        if (rc < ARCHIVE_WARN) return fail(archive_error(in));
        if (archive_write_data_block(out, buffer, size, offset) < ARCHIVE_WARN) return fail(archive_error(out));
    }
}

}  // namespace

Result<void> extract_zip(const fs::path& archive_path, const fs::path& dest) {
    // Resolved first: the link check below starts at "/" and must not trip over the folders above.
    std::error_code ec;
    fs::path root = fs::canonical(dest, ec);
    if (ec) return fail(ec.message());

    ArchiveReader in(archive_read_new());
    ArchiveWriter out(archive_write_disk_new());
    if (!in || !out) return fail("sem memória");
    archive_read_support_format_zip(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), read_block) != ARCHIVE_OK)
        return fail(archive_error(in.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail(archive_error(in.get()));

        const char* name = archive_entry_pathname(entry);
        if (!name || !stays_inside(fs::path(name))) return fail(std::string("entrada recusada: ") + (name ? name : ""));
        if (std::string_view(name).starts_with(mac_metadata_prefix)) continue;
        if (archive_entry_filetype(entry) == AE_IFLNK && !link_stays_inside(name, archive_entry_symlink(entry)))
            return fail(std::string("link recusado: ") + name);
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!stays_inside(fs::path(hardlink))) return fail(std::string("link recusado: ") + name);
            archive_entry_set_hardlink(entry, (root / hardlink).c_str());
        }
        archive_entry_set_pathname(entry, (root / name).c_str());

        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return fail(archive_error(out.get()));
        ZRT_TRY(copy_data(in.get(), out.get()));
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return fail(archive_error(out.get()));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(archive_error(out.get()));
    return success();
}

}  // namespace zrt::ops
