/*
 * Checks the update feed and replaces the launcher with a newer release. Both commands build a
 * fresh updater from the same settings, and the install command checks again instead of relying on
 * an earlier answer. It then stops a running render, downloads, verifies, installs and restarts,
 * in that order. A failure in any step from the download on ends the command with a common prefix
 * before the reason, while progress goes out as events.
 */
#include "launcher/launcher.h"

#include "fxkit/fxkit.h"
#include "platform/paths.h"
#include "platform/updater.h"
#include "products/site.h"
#include "services/events.h"

#include <zrt_update_settings.h>
#include <zrt_version.h>

#include <atomic>
#include <mutex>
#include <sstream>

namespace zrt::launcher {

namespace {

constexpr std::string_view progress_event = "launcher-update-progress";

#ifdef ZRT_TEST_HOOKS
std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}
// Empty unless a test has set it; hold settings_mutex for each read or write.
std::optional<UpdaterSettings>& settings_override() {
    static std::optional<UpdaterSettings> settings;
    return settings;
}

// End-to-end tests point a whole program at a loopback feed and a stand-in executable:
// ZRT_TEST_UPDATER_ENDPOINTS (separated by blanks), ZRT_TEST_UPDATER_PUBKEY, ZRT_TEST_UPDATER_TARGET.
std::optional<UpdaterSettings> settings_from_environment() {
    auto endpoints = platform::env_or_empty("ZRT_TEST_UPDATER_ENDPOINTS");
    // The endpoints switch the whole override on: without them the key and target variables are
    // ignored.
    if (endpoints.empty()) return std::nullopt;
    UpdaterSettings settings;
    std::istringstream words(endpoints);
    for (std::string url; words >> url;) settings.endpoints.push_back(url);
    settings.pubkey = platform::env_or_empty("ZRT_TEST_UPDATER_PUBKEY");
    if (auto target = platform::env_or_empty("ZRT_TEST_UPDATER_TARGET"); !target.empty())
        platform::set_installed_executable_for_tests(fs::path(target));
    return settings;
}
#endif

Result<platform::Updater> set_up_updater() {
    auto settings = updater_settings();
    return platform::Updater::create({settings.endpoints, settings.pubkey, launcher_version});
}

}  // namespace

UpdaterSettings updater_settings() {
#ifdef ZRT_TEST_HOOKS
    {
        // Settings made in code win over the environment, which wins over the build's values. The
        // answer is copied before the lock is released.
        std::lock_guard lock(settings_mutex());
        if (settings_override()) return *settings_override();
    }
    if (auto settings = settings_from_environment()) return *settings;
#endif
    return {{std::string(products::site_root) + "updates/latest.json", "https://halvenor-releases.pages.dev/updates/latest.json"},
            updater_pubkey};
}

Result<Json> launcher_update_check() {
    auto updater = ZRT_TRY(set_up_updater());
    auto release = updater.check();
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether a newer release exists.
    if (!release) return fail("não consegui verificar atualizações: " + release.error());
    if (!*release) return Json(nullptr);
    return Json{{"version", (*release)->version}, {"current", updater.current_version()}, {"notes", (*release)->notes}};
}

Result<void> launcher_update_install() {
    auto updater = ZRT_TRY(set_up_updater());
    auto release = ZRT_TRY(updater.check());
    if (!release) return fail("O ZyrnTools já está na versão mais nova.");

    // A render would hold files of the old program open while it is replaced.
    fxkit::fx_cancel_render();

    std::atomic<std::uint64_t> received{0};
    auto on_chunk = [&received](std::size_t length, std::uint64_t total) {
        // fetch_add answers the count before this chunk, so the length is added once more: after
        // 1000 bytes, a chunk of 500 reports 1500. A failed event is ignored so that it cannot
        // stop the download.
        auto done = received.fetch_add(length) + length;
        (void)services::emit_event(progress_event, Json::array({done, total}));
    };
    // The same event carries a word in place of the byte count here, so a listener must accept
    // both forms.
    auto on_finish = [] { (void)services::emit_event(progress_event, Json::array({"instalando", 0})); };

    auto archive = updater.download(*release, on_chunk, on_finish);
    if (!archive) return fail("a atualização falhou: " + archive.error());
    // Must stay ahead of install, so that an archive failing this check does not replace the
    // program.
    if (auto verified = updater.verify(*archive, *release); !verified)
        return fail("a atualização falhou: " + verified.error());
    auto installed = updater.install(*archive);
    if (!installed) return fail("a atualização falhou: " + installed.error());

    // Starts what install answered, so the new program runs and not the old one.
    auto restarted = platform::restart_as(*installed);
    if (!restarted) return fail("a atualização falhou: " + restarted.error());
    return success();
}

#ifdef ZRT_TEST_HOOKS
void set_updater_settings_for_tests(std::optional<UpdaterSettings> settings) {
    std::lock_guard lock(settings_mutex());
    settings_override() = std::move(settings);
}
#endif

}  // namespace zrt::launcher
