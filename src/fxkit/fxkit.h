#pragma once

#include "account/account.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "products/products.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::fxkit {

namespace fs = std::filesystem;

// ---- Tool catalogue ---------------------------------------------------------------------------

// `<data dir>/<product name>` (the id itself for an id not in the catalogue): pure path
// arithmetic, nothing is created or tested.
fs::path locate_tool_dir(std::string_view product_id);

// The tool's payload folder: its newest download, else the folder its variable names, else nothing.
std::optional<fs::path> fx_payload_dir(const products::Product& tool);

// The file name of the tool's command-line executable.
std::string fx_helper_name(const products::Product& tool);

// ---- Host plug-ins ----------------------------------------------------------------------------

struct FxHostState {
    std::string name;
    std::string state;

    bool operator==(const FxHostState&) const = default;
};

struct FxPluginStatus {
    std::string downloaded;  // the payload's version, "?" when unreadable, empty without a payload
    std::vector<FxHostState> hosts;
    bool resolve_found = false;
};

template <class J>
void to_json(J& j, const FxHostState& h) {
    j = J{{"name", h.name}, {"state", h.state}};
}

template <class J>
void to_json(J& j, const FxPluginStatus& s) {
    J hosts = J::array();
    for (const auto& h : s.hosts) hosts.push_back(h);
    j = J{{"downloaded", s.downloaded}, {"hosts", std::move(hosts)}, {"resolve_found", s.resolve_found}};
}

// Copies the tool's plug-ins from `package` into every host found, as one elevated job.
Result<std::string> fx_install_plugins(const products::Product& tool, const fs::path& package);

// Removes the tool's plug-ins from every host, as one elevated job.
Result<std::string> fx_remove_plugins(const products::Product& tool);

// Each host's copy of the tool's plug-in against the payload's. Never fails.
FxPluginStatus fx_status(const products::Product& tool);

// The install state of one plug-in target against its package copy.
std::string fx_install_state(const fs::path& installed, const fs::path& package);

// ---- Renders ----------------------------------------------------------------------------------

// The one render child shared by the five effect tools: a render started while another runs is refused.
platform::ChildSlot& render_slot();

// Kills the running effect render, if any; neither waits for it nor empties the slot.
void fx_cancel_render();

// Opens `path` when it is a folder, else the folder that holds it; `path` must be absolute and free
// of control characters. Fails with open_path's text.
Result<void> fx_open_folder(const std::string& path);

// ---- Command bodies ---------------------------------------------------------------------------

Result<void> dm_cancel();
Result<void> dm_open_folder(std::string path);

// Downloads the tool's newest package, then installs its plug-ins: "<message> (versão <version>)".
Result<std::string> download_and_install_tool(const account::Backend& backend, const products::Product& tool);

// Installs the product's plug-ins from its newest release: the backend settings first, then
// download_and_install_tool.
Result<std::string> install_tool(const products::Product& tool);

// The command bodies of the effect tools' families, one instance per product, so a table row binds
// the product directly: `&tool_state<products::datamosh>`.
template <const products::Product& P>
Result<FxPluginStatus> tool_state() { return fx_status(P); }
template <const products::Product& P>
Result<std::string> tool_install() { return install_tool(P); }
template <const products::Product& P>
Result<std::string> tool_uninstall() { return fx_remove_plugins(P); }

}  // namespace zrt::fxkit
