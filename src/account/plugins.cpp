/*
 * Installs, removes and inspects a product's plug-ins in After Effects and DaVinci Resolve.
 * Installing and removing both build a full list of file operations and hand it over as one
 * elevated job, after checking that no host is running. The target paths come from the same
 * helpers in all three tasks, so what is installed is also what gets compared and removed. An OFX
 * bundle is assumed for every tool, an After Effects plug-in only for some.
 */
#include "account/plugins.h"

#include "account/download.h"
#include "base/text.h"
#include "ops/ops.h"
#include "services/tool_run.h"

#include <sys/stat.h>

namespace zrt::account {

namespace {

bool has_ae_plugin(const products::Product& tool) { return tool.plugins == products::Plugins::AfterEffectsAndOfx; }

std::string plugin_file(const products::Product& tool) { return std::string(tool.name) + ".plugin"; }
std::string ofx_file(const products::Product& tool) { return std::string(tool.name) + ".ofx.bundle"; }

// The tool's plug-in goes beside the path the install reports: "/X/Plug-ins/A.plugin" leads to
// "/X/Plug-ins/<name>.plugin".
fs::path ae_target(const ops::AfterEffectsInstall& install, const products::Product& tool) {
    return fs::path(install.plugin_path).parent_path() / plugin_file(tool);
}

fs::path ofx_target(const products::Product& tool) { return ops::ofx_plugins_dir() / ofx_file(tool); }

// An empty list for tools without an After Effects plug-in lets callers loop without checking
// again.
std::vector<ops::AfterEffectsInstall> ae_installs_for(const products::Product& tool) {
    if (!has_ae_plugin(tool)) return {};
    return ops::find_after_effects({});
}

// `lstat` does not follow links, so a symbolic link counts as present even if its target is gone.
// Any error counts as absent.
bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string install_state(const fs::path& installed, const fs::path& package) {
    return ops::file_install_state(installed, package);
}

// All checks come before the elevated job, so a running host, an incomplete package or a lack of
// hosts ends the call with nothing copied.
Result<std::string> install_plugins(const products::Product& tool, const fs::path& package) {
    if (auto busy = ops::running_hosts_message()) return fail(*busy);

    std::vector<std::string> required;
    if (has_ae_plugin(tool)) required.push_back(plugin_file(tool));
    required.push_back(ofx_file(tool));
    // The helper must be in the package, but no copy is queued for it below.
    required.push_back(std::string(tool.helper));
    for (const auto& item : required)
        if (!entry_exists(package / item)) return fail("pacote incompleto: falta " + item);

    auto installs = ae_installs_for(tool);
    auto resolve = ops::find_resolve({});
    if (installs.empty() && !resolve.found)
        return fail(has_ae_plugin(tool) ? "Nenhum After Effects nem DaVinci Resolve encontrado."
                                       : "DaVinci Resolve não encontrado.");

    std::vector<ops::FileOp> copies;
    for (const auto& install : installs)
        copies.push_back({path_text(package / plugin_file(tool)), path_text(ae_target(install, tool))});
    if (resolve.found) copies.push_back({path_text(package / ofx_file(tool)), path_text(ofx_target(tool))});
    ZRT_TRY(ops::run_elevated_job(copies));

    // Two After Effects installs plus Resolve read "2 After Effects e DaVinci Resolve"; the
    // joining " e " is left out when Resolve stands alone.
    std::string parts;
    if (!installs.empty()) parts = std::to_string(installs.size()) + " After Effects";
    if (resolve.found) parts += (parts.empty() ? "" : " e ") + std::string("DaVinci Resolve");
    return std::string(tool.label) + " instalado em " + parts + ".";
}

Result<std::string> remove_plugins(const products::Product& tool) {
    if (auto busy = ops::running_hosts_message()) return fail(*busy);
    // An operation without a source is a removal.
    std::vector<ops::FileOp> removals;
    for (const auto& install : ae_installs_for(tool))
        removals.push_back({std::nullopt, path_text(ae_target(install, tool))});
    // Queued without looking for Resolve, so a bundle left behind after Resolve was uninstalled is
    // covered too.
    removals.push_back({std::nullopt, path_text(ofx_target(tool))});
    ZRT_TRY(ops::run_elevated_job(removals));
    return "Plugins do " + std::string(tool.label) + " removidos.";
}

PluginStatus plugin_status(const products::Product& tool) {
    auto payload = services::payload_dir(tool);
    // Without a payload the package copy is unreadable: an installed plug-in reads "desconhecido".
    auto package_copy = [&](const std::string& item) { return payload ? *payload / item : fs::path(); };

    PluginStatus status;
    status.downloaded = payload ? ops::read_payload_version(*payload) : std::string();
    for (const auto& install : ae_installs_for(tool))
        status.hosts.push_back({install.name, install_state(ae_target(install, tool), package_copy(plugin_file(tool)))});
    // Resolve gets a row only when found, after the After Effects rows; `resolve_found` tells its
    // absence apart from an empty list.
    auto resolve = ops::find_resolve({});
    if (resolve.found)
        status.hosts.push_back({resolve.name, install_state(ofx_target(tool), package_copy(ofx_file(tool)))});
    status.resolve_found = resolve.found;
    return status;
}

Result<std::string> download_and_install_tool(const Backend& backend, const products::Product& tool) {
    // The download completes before the host checks in `install_plugins`, so if those fail the
    // package folder remains on disk.
    auto package = ZRT_TRY(download_product(backend, session_location(), tool.id));
    auto installed = ZRT_TRY(install_plugins(tool, package.folder));
    return installed + " (versão " + package.version + ")";
}

Result<std::string> install_tool(const products::Product& tool) {
    auto backend = ZRT_TRY(require_backend());
    return download_and_install_tool(backend, tool);
}

}  // namespace zrt::account
