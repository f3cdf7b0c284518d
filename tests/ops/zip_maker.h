/*
 * Writes a zip archive with libarchive from a list of entries, for tests that need one with chosen
 * names, modes, links or sizes. A name ending in a slash makes a folder unless the entry is a
 * link.
 */
#pragma once

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zrt::testing {

struct ZipEntry {
    std::string name;
    std::string content;   // file content, or the link target for a link
    bool link = false;
    mode_t mode = 0644;
    size_t repeat = 1;     // the content is written this many times (cheap large entries)
};

// Returns void because ASSERT_EQ leaves a function by a plain return; a failed open ends this
// function but not the calling test.
inline void make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        bool folder = e.name.ends_with('/');
        if (e.link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
            archive_entry_set_perm(entry, folder ? 0755 : e.mode);
            // The declared size must match what the loop below writes: 1,000 bytes repeated 5
            // times need 5,000 here.
            archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(e.content.size() * e.repeat));
        }
        archive_write_header(a, entry);
        for (size_t i = 0; !e.link && !folder && i < e.repeat; ++i) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace zrt::testing
