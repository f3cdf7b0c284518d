/*
 * Installs and removes Relayo in After Effects and DaVinci Resolve. A package folder comes from a
 * fresh download, an earlier one or the folder bundled with the program. Installing and removing
 * both refuse to start while a host is running, then collect file operations in two lists, one run
 * as the user and one run with administrator rights. An operation without a source removes its
 * target. Nothing is changed until both lists are complete.
 */
#include "live/internal.h"

#include "account/account.h"
#include "account/download.h"
#include "base/self.h"
#include "base/text.h"
#include "ops/ops.h"
#include "products/products.h"
#include "services/tool_run.h"

#include <sys/stat.h>

namespace zrt::live {

namespace {

constexpr const char* plugin_item = "Relayo.plugin";
constexpr const char* ofx_item = "Relayo.ofx.bundle";
constexpr const char* panel_item = "HVK Relayo Status.jsx";

// Follows symbolic links, so a dangling link counts as missing, as does a path that cannot be
// examined.
bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The first package folder that exists, else the last one named.
fs::path bundled_payload_dir() {
    fs::path beside;
    if (auto self = own_executable_path()) beside = self->parent_path() / "payload";
#ifdef ZRT_TEST_HOOKS
    auto candidates = payload_candidates(beside, PayloadSources::WithDevelopmentTree);
#else
    auto candidates = payload_candidates(beside, PayloadSources::BesideTheProgramOnly);
#endif
    for (const auto& candidate : candidates)
        if (!candidate.empty() && entry_exists(candidate)) return candidate;
    // back() is valid because payload_candidates returns at least `beside`. A folder that does not
    // exist is still handed on, and install_relayo's item check reports what is missing.
    return candidates.back();
}

std::string relayo_installed_message(size_t after_effects, bool resolve) {
    return "Relayo instalado em " + std::to_string(after_effects) + " After Effects" +
           (resolve ? " e no DaVinci Resolve" : "") + ".";
}

// The user's copies first (their failure stops everything), then one administrator prompt.
Result<void> apply_lists(const std::vector<ops::FileOp>& user, const std::vector<ops::FileOp>& elevated) {
    ZRT_TRY(ops::apply_file_ops(user));
    return ops::run_elevated_job(elevated);
}

Result<std::string> download_and_install_relayo(const account::Backend& backend) {
    auto package = ZRT_TRY(account::download_product(backend, account::session_location(), products::relayo.id));
    auto message = ZRT_TRY(install_relayo(package.folder));
    return message + " (versão " + package.version + ")";
}

}  // namespace

std::vector<fs::path> payload_candidates(const fs::path& beside, PayloadSources sources) {
    if (sources == PayloadSources::BesideTheProgramOnly) return {beside};
    std::vector<fs::path> candidates{beside, "payload"};
#ifdef ZRT_DEV_PAYLOAD_DIR
    candidates.emplace_back(ZRT_DEV_PAYLOAD_DIR);
#endif
    return candidates;
}

// An earlier download is looked for only when a backend configuration loads, and it wins over the
// bundled folder.
fs::path relayo_payload_dir() {
    if (account::load_backend_config())
        if (auto latest = services::find_latest_download(products::relayo.id)) return *latest;
    return bundled_payload_dir();
}

Result<std::string> install_relayo(const fs::path& package) {
    if (auto busy = ops::running_hosts_message()) return fail(*busy);
    // All three items must be there before anything is copied, the OFX bundle even when Resolve is
    // not found later.
    for (const char* item : {plugin_item, ofx_item, panel_item})
        if (!entry_exists(package / item)) return fail(std::string("pacote incompleto: falta ") + item);

    auto installs = ops::find_after_effects(package);
    auto resolve = ops::find_resolve(package);
    if (installs.empty()) return fail("Nenhum After Effects encontrado em /Applications.");

    std::vector<ops::FileOp> elevated, user;
    // Each After Effects gets its plug-in through the elevated list and its panel through the
    // user's list. An empty panel_path means no panel is copied for that installation.
    for (const auto& install : installs) {
        elevated.push_back({path_text(package / plugin_item), install.plugin_path});
        if (!install.panel_path.empty()) user.push_back({path_text(package / panel_item), install.panel_path});
    }
    if (resolve.found) {
        elevated.push_back({path_text(package / ofx_item), path_text(ops::ofx_bundle_target())});
        // Installing the OFX bundle also removes the Lua file at relayo_lua_path, if there is one.
        if (auto lua = ops::relayo_lua_path(); entry_exists(lua)) user.push_back({std::nullopt, path_text(lua)});
    }
    ZRT_TRY(apply_lists(user, elevated));
    return relayo_installed_message(installs.size(), resolve.found);
}

Result<std::string> uninstall_relayo(const fs::path& package) {
    if (auto busy = ops::running_hosts_message()) return fail(*busy);
    std::vector<ops::FileOp> elevated, user;
    for (const auto& install : ops::find_after_effects(package)) {
        elevated.push_back({std::nullopt, install.plugin_path});
        if (!install.panel_path.empty()) user.push_back({std::nullopt, install.panel_path});
    }
    // Queued without asking find_resolve, so the bundle and the Lua file are still targeted when
    // Resolve itself is gone.
    elevated.push_back({std::nullopt, path_text(ops::ofx_bundle_target())});
    user.push_back({std::nullopt, path_text(ops::relayo_lua_path())});
    ZRT_TRY(apply_lists(user, elevated));
    return std::string("Relayo removido.");
}

Result<std::string> install() {
    // With a backend the package is downloaded each time, and a failed download is returned as the
    // error instead of falling back to a local folder.
    if (auto backend = account::load_backend_config()) return download_and_install_relayo(*backend);
    return install_relayo(relayo_payload_dir());
}

Result<std::string> uninstall() { return uninstall_relayo(relayo_payload_dir()); }

}  // namespace zrt::live
