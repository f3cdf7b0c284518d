#pragma once

#include "base/json.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::ops {

namespace fs = std::filesystem;

// ---- Digests and install states -------------------------------------------------------------

// Lower-case hexadecimal, two digits per byte; empty input gives empty text.
std::string hex_lower(std::string_view bytes);

// SHA-256 of bytes in memory as hex text.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a file as hex text, read in 1 MiB chunks; a folder (links followed) gives its tree
// digest. Nothing when anything cannot be read.
std::optional<std::string> sha256_file(const fs::path& path);

// Digest of a tree: the sorted relative paths of its files, each followed by its file digest.
// Folders contribute nothing of their own. Nothing when any part cannot be read.
std::optional<std::string> sha256_dir(const fs::path& root);

// The entry point of the plug-in status: the same answer as sha256_file.
std::optional<std::string> hash_path(const fs::path& path);

struct TreeEntry {
    std::string relative;  // UTF-8 (invalid bytes replaced), "/" separators, no leading "/"
    fs::path full;
};

// Appends every non-folder below `dir` (links followed) with paths relative to `root`.
bool walk_files(const fs::path& root, const fs::path& dir, std::vector<TreeEntry>& entries);

inline constexpr std::string_view state_missing = "ausente";
inline constexpr std::string_view state_unknown = "desconhecido";
inline constexpr std::string_view state_current = "atualizado";
inline constexpr std::string_view state_outdated = "desatualizado";

// "ausente", "desconhecido", "atualizado" or "desatualizado" for an installed item against its
// package copy.
std::string file_install_state(const fs::path& installed, const fs::path& package);

// ---- File operations ------------------------------------------------------------------------

// One operation: without `src` remove `dst`; with `src` copy that file or tree over `dst`.
struct FileOp {
    std::optional<std::string> src;
    std::string dst;

    bool operator==(const FileOp&) const = default;
};

struct Job {
    std::vector<FileOp> ops;
    std::string result_path;

    bool operator==(const Job&) const = default;
};

// The job file's text: compact JSON, keys `ops` then `result_path`, `src` then `dst`.
// Fails when a path is not valid UTF-8 text.
Result<std::string> job_text(const Job& job);

// Reads a job file's text. Keys in any order, unknown keys ignored; a missing `src` is a
// removal. A missing required key, a known key given twice, a wrong type or trailing text fails.
Result<Job> parse_job(std::string_view text);

// The sibling a copy is written to first: the last extension replaced by (or given) "hvktmp".
fs::path temp_sibling(const fs::path& target);

// Copies a file (permission bits kept) or a whole tree; links are followed.
Result<void> copy_tree(const fs::path& src, const fs::path& dst);

// Removes a folder with everything in it (links followed), or else a single file.
Result<void> remove_path(const fs::path& path);

// Applies the operations in order; the first failure stops the list and is the answer.
Result<void> apply_file_ops(const std::vector<FileOp>& ops);

// Applies the operations with administrator rights through the elevator and waits for the answer.
// One job at a time per process; an empty list succeeds without a prompt.
Result<void> run_elevated_job(const std::vector<FileOp>& ops);

// Runs the elevated side on `job_file` and waits. Fails only when the elevator cannot start
// or the user refused or cancelled the prompt.
Result<void> launch_elevated_op(const fs::path& job_file);

// The elevated side of a file-operation job: `args[0]` is the job file. Gives the exit code:
// 0 done, 1 an operation failed, 2 no argument, 3 job file unreadable or untrusted,
// 4 not a valid job (or a result path that cannot be trusted).
int elevated_op_main(const std::vector<std::string>& args);

// ---- Archives -------------------------------------------------------------------------------

// Unpacks a zip archive into `dest`. An entry with an absolute path, a ".." component, or one
// that would be written through a link, or a link leading out of `dest`, fails the whole unpack.
Result<void> extract_zip(const fs::path& archive, const fs::path& dest);

// ---- Host applications ----------------------------------------------------------------------

// One After Effects installation with the states of the Relayo items in it.
struct AfterEffectsInstall {
    std::string name;
    std::string dir;
    std::string plugin_path;
    std::string plugin_state;
    std::string panel_path;  // empty when the installation has no known preferences folder
    std::string panel_state;
};

template <class J>
void to_json(J& j, const AfterEffectsInstall& a) {
    j = J{{"name", a.name},             {"dir", a.dir},
          {"plugin_path", a.plugin_path}, {"plugin_state", a.plugin_state},
          {"panel_path", a.panel_path},   {"panel_state", a.panel_state}};
}

// DaVinci Resolve's presence and the states of the Relayo items in it.
struct ResolveInstall {
    bool found = false;
    std::string name = "DaVinci Resolve";
    std::string version;
    std::string ofx_state;
    std::string panel_state;
};

template <class J>
void to_json(J& j, const ResolveInstall& r) {
    j = J{{"found", r.found},
          {"name", r.name},
          {"version", r.version},
          {"ofx_state", r.ofx_state},
          {"panel_state", r.panel_state}};
}

// The machine's fixed places. System folders sit under the host root ("/" in a user's program).
fs::path applications_dir();          // /Applications
fs::path ofx_plugins_dir();           // /Library/OFX/Plugins
fs::path resolve_app_path();          // /Applications/DaVinci Resolve/DaVinci Resolve.app
fs::path resolve_info_plist_path();   // .../DaVinci Resolve.app/Contents/Info.plist
fs::path ae_preferences_dir();        // <home>/Library/Preferences/Adobe/After Effects
fs::path find_resolve_utility_dir();  // <home>/Library/Application Support/Blackmagic Design/.../Utility
fs::path relayo_lua_path();           // the utility folder joined with "HVK Relayo.lua"
fs::path ofx_bundle_target();         // /Library/OFX/Plugins/Relayo.ofx.bundle

#ifdef ZRT_TEST_HOOKS
// Moves the system folders under `root` (an empty path restores "/").
void set_host_root_for_tests(const fs::path& root);
#endif

// Installations under /Applications in byte order of their names; `package` feeds the states only.
std::vector<AfterEffectsInstall> find_after_effects(const fs::path& package);
ResolveInstall find_resolve(const fs::path& package);

// The short version string of an Info.plist in XML text form, or empty text.
std::string plist_short_version(std::string_view plist);

// `<package>/VERSION` trimmed, or "?".
std::string read_payload_version(const fs::path& package);

// Which hosts run, by the process list: a process named "after effects" or "resolve" (the
// command's base name, lower-cased). Both false when the list cannot be read.
struct RunningHosts {
    bool ae_running = false;
    bool resolve_running = false;
};
RunningHosts running_hosts();

// The refusal naming the running hosts, or nothing when neither runs.
std::optional<std::string> running_hosts_message();

}  // namespace zrt::ops
