#pragma once

// The ops folder's own helpers: digests, the job file, tree copies and the machine's fixed places.

#include "base/result.h"
#include "ops/ops.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::ops {

// Lower-case hexadecimal, two digits per byte; empty input gives empty text.
std::string hex_lower(std::string_view bytes);

// The entry point of the plug-in status: the same answer as sha256_file.
std::optional<std::string> hash_path(const fs::path& path);

struct Job {
    std::vector<FileOp> ops;
    std::string result_path;

    bool operator==(const Job&) const = default;
};

// True for a path that starts at "/" and holds no NUL (which would cut it short for the system).
bool is_plain_absolute_path(std::string_view path);

// The job file's text: compact JSON, keys `ops` then `result_path`, `src` then `dst`.
// Fails when a path is not valid UTF-8 text, not absolute or holds a NUL.
Result<std::string> job_text(const Job& job);

// Reads a job file's text. Keys in any order, unknown keys ignored; a missing `src` is a
// removal. A missing required key, a known key given twice, a wrong type, trailing text, or a
// path that is relative or holds a NUL fails.
Result<Job> parse_job(std::string_view text);

// Every path of a job before anything is applied: absolute without NUL, and no link on the way to
// a destination as far as it exists now (the operations walk them again as they go). Fails with
// "caminho inválido: <path>" or the link's text; looks at folders only, changes nothing.
Result<void> check_job_paths(const std::vector<FileOp>& ops);

// Copies a file (permission bits kept, set-id bits dropped) or a whole tree to the new entry
// `dst`, whose folder is reached without following a link. A link at `src` itself is followed;
// a link inside the tree is copied as a link, and fails the copy when it does not lead somewhere
// inside the tree. Anything but files, folders and links fails too. Gives the system's error.
Result<void> copy_tree(const fs::path& src, const fs::path& dst);

// Removes a folder with everything in it, or else a single file; a link anywhere is removed as
// a link, and the path's folder is reached without following one. Gives the system's error.
Result<void> remove_path(const fs::path& path);


// Runs the elevated side on `job_file` and waits. Fails only when the elevator cannot start
// or the user refused or cancelled the prompt.
Result<void> launch_elevated_op(const fs::path& job_file);

// The machine's fixed places beside the public ones. System folders sit under the host root.
fs::path applications_dir();          // /Applications
fs::path resolve_app_path();          // /Applications/DaVinci Resolve/DaVinci Resolve.app
fs::path resolve_info_plist_path();   // .../DaVinci Resolve.app/Contents/Info.plist
fs::path ae_preferences_dir();        // <home>/Library/Preferences/Adobe/After Effects

// The short version string of an Info.plist in XML text form, or empty text.
std::string plist_short_version(std::string_view plist);

}  // namespace zrt::ops
