#pragma once

#include "base/result.h"
#include "base/version.h"
#include "platform/minisign.h"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::platform {

namespace fs = std::filesystem;

// The key of this build's entry in a release document's `platforms` (e.g. "linux-x86_64").
std::string updater_platform_key();

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // release documents, tried in this order
    std::string pubkey;                  // minisign public key, in any form parse_public_key reads
    std::string current_version;
};

// What a release document offers this platform.
struct Release {
    std::string version;
    std::string notes;  // "" when the document gives none
    std::string url;
    std::string signature;
};

// Called after each received chunk with its length and the announced length (0 when none).
using ChunkCallback = std::function<void(std::size_t chunk_length, std::uint64_t content_length)>;

// The launcher's self-updater. Every network call has its own HTTP client; nothing is shared
// between calls, so one updater may be used from any thread.
class Updater {
public:
    // Fails when the configuration has no endpoint, an unreadable key or an unparsable version.
    static Result<Updater> create(UpdaterConfig config);

    // Reads the endpoints in order: the first that answers 204 (no update) or a usable release
    // document decides; one that fails or answers something unusable passes to the next.
    // None when the release is not newer than the running version. Fails when no endpoint decided.
    Result<std::optional<Release>> check() const;

    // Downloads the release archive (through a temporary file of its own) and gives its bytes;
    // `on_finish` runs once the whole archive is there. No overall time limit, but less than one byte
    // a second for a minute ends it. Fails with the transfer's error, or "Download request failed
    // with status: <status>".
    Result<std::string> download(const Release& release, const ChunkCallback& on_chunk,
                                 const std::function<void()>& on_finish) const;

    // Verifies the archive against the release's signature and the configured key.
    Result<void> verify(std::string_view archive, const Release& release) const;

    // Replaces the installed executable, atomically, with the file of the same name in the archive
    // (.tar.gz or zip). Refuses an archive with an absolute or climbing entry; leaves the
    // installed executable as it was on any failure. Gives the path it replaced.
    Result<fs::path> install(std::string_view archive) const;

    const std::string& current_version() const { return m_config.current_version; }

private:
    Updater(UpdaterConfig config, minisign::PublicKey key, SemVer current)
        : m_config(std::move(config)), m_key(key), m_current(std::move(current)) {}

    UpdaterConfig m_config;
    minisign::PublicKey m_key;
    SemVer m_current;
};

// The running program's executable (resolved through /proc/self/exe).
Result<fs::path> installed_executable();

// Starts `executable` in place of this process with this process's arguments. Returns only on failure.
Result<void> restart_as(const fs::path& executable);

#ifdef ZRT_TEST_HOOKS
// Makes `installed_executable` answer `path` (nullopt restores the real one).
void set_installed_executable_for_tests(std::optional<fs::path> path);
// Replaces execv in `restart_as` (an empty function restores it); the hook's answer is restart_as's.
using RestartHook = std::function<Result<void>(const fs::path& executable, const std::vector<std::string>& args)>;
void set_restart_for_tests(RestartHook hook);
#endif

}  // namespace zrt::platform
