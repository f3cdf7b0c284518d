#pragma once

#include "base/json.h"
#include "base/result.h"
#include "platform/process_list.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::ops {

namespace fs = std::filesystem;

// ---- Digests and install states -------------------------------------------------------------

// SHA-256 of bytes in memory as hex text.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a regular file as hex text, read in 1 MiB chunks; a folder (a link at `path` itself
// followed) gives its tree digest. Nothing when anything cannot be read, and for anything that is
// neither a regular file nor a folder (a FIFO or a device is not read).
std::optional<std::string> sha256_file(const fs::path& path);

// Digest of a tree: the sorted relative paths of its entries, each followed by its digest, where
// a link inside the tree is never followed and digests as its target text (tagged as a link).
// Folders contribute nothing of their own. The files are read on `workers` threads (0: one per
// core; 1: the calling thread alone); the value does not depend on it. Nothing when any part
// cannot be read or a folder is met again below itself.
std::optional<std::string> sha256_dir(const fs::path& root, unsigned workers = 0);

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

// The sibling a copy is written to first: the last extension replaced by (or given) "hvktmp".
fs::path temp_sibling(const fs::path& target);

// Applies the operations in order with the user's rights; the first failure stops the list and is
// the answer. Before anything is applied, every path must be absolute without NUL, and no
// destination may lie below a link ("caminho passa por um link"); each operation walks its
// destination again without following links as it goes.
Result<void> apply_file_ops(const std::vector<FileOp>& ops);

// Applies the operations with administrator rights through the elevator and waits for the answer.
// One job at a time per process; an empty list succeeds without a prompt.
Result<void> run_elevated_job(const std::vector<FileOp>& ops);

// The elevated side of a file-operation job: `args[0]` is the job file. Gives the exit code:
// 0 done, 1 an operation failed, 2 no argument, 3 job file unreadable or untrusted,
// 4 not a valid job (or a result path that cannot be trusted).
int elevated_op_main(const std::vector<std::string>& args);

// ---- Archives -------------------------------------------------------------------------------

// What one archive may unpack to.
inline constexpr uint64_t unpack_ceiling_bytes = uint64_t(8) << 30;
inline constexpr uint64_t unpack_max_entries = 50'000;
struct UnpackLimits {
    uint64_t max_bytes = unpack_ceiling_bytes;  // file contents, all entries together
    uint64_t max_entries = unpack_max_entries;  // every entry the archive lists
};

// The limits for an archive whose download is `archive_bytes` long: a hundred times that (but at
// least 64 MiB), never above the ceiling.
UnpackLimits unpack_limits_for(uint64_t archive_bytes);

#ifdef ZRT_TEST_HOOKS
// Makes unpack_limits_for answer `limits` whatever the archive's size (nothing restores it).
void set_unpack_limits_for_tests(std::optional<UnpackLimits> limits);
#endif

// The lead of every refusal of a hostile package (the rest of the text says why).
inline constexpr std::string_view package_refused_lead = "pacote recusado: ";

// Unpacks a zip archive into `dest`, every entry written relative to `dest` and never through a
// link. An entry that is absolute, climbs with "..", passes through a link or is neither file,
// folder nor link, a link whose chain leads out of `dest` (or nowhere), or an archive beyond
// `limits`, fails with a "pacote recusado: " text; a damaged archive with libarchive's or the
// system's text. What was written before a failure stays.
Result<void> extract_zip(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits = {});

// Fails with a "pacote recusado: " text when a link anywhere below `root` leads out of it, loops
// or leads nowhere; with the system's text when the tree cannot be read.
Result<void> check_links_inside(const fs::path& root);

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
fs::path ofx_plugins_dir();           // /Library/OFX/Plugins
fs::path find_resolve_utility_dir();  // <home>/Library/Application Support/Blackmagic Design/.../Utility
fs::path relayo_lua_path();           // the utility folder joined with "HVK Relayo.lua"
fs::path ofx_bundle_target();         // /Library/OFX/Plugins/Relayo.ofx.bundle

#ifdef ZRT_TEST_HOOKS
// Moves the system folders under `root` (an empty path restores "/"). Without a root set here, a
// program whose $ZRT_TEST_HOST_ROOT names a folder keeps its system folders there.
void set_host_root_for_tests(const fs::path& root);
#endif

// Installations under /Applications in byte order of their names; `package` feeds the states only.
std::vector<AfterEffectsInstall> find_after_effects(const fs::path& package);
ResolveInstall find_resolve(const fs::path& package);

// `<package>/VERSION` trimmed, or "?".
std::string read_payload_version(const fs::path& package);

// Which hosts run, by the process list: a process named "after effects" or "resolve" (the
// command's base name, lower-cased). Both false when the list cannot be read.
struct RunningHosts {
    bool ae_running = false;
    bool resolve_running = false;
};
// From a process list already read (Relayo's runtime reads it once for the hosts and the pids).
RunningHosts running_hosts(const std::vector<platform::ProcessInfo>& processes);
RunningHosts running_hosts();

// The refusal naming the running hosts, or nothing when neither runs.
std::optional<std::string> running_hosts_message();

}  // namespace zrt::ops
