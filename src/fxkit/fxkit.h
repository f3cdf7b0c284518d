#pragma once

#include "account/account.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::fxkit {

namespace fs = std::filesystem;

// ---- Tool catalogue ---------------------------------------------------------------------------

// One tool with a command-line executable and host plug-ins. Only the six constants below exist.
struct ToolDescriptor {
    std::string_view slug;           // product id
    std::string_view label;          // the name messages show
    std::string_view name;           // plug-in bundles: <name>.plugin, <name>.ofx.bundle
    std::string_view helper;         // the executable inside the payload folder
    std::string_view preset_format;  // `format` of the tool's preset files
    std::string_view payload_env;    // variable that may name an unpacked package
    bool has_ae_plugin;
};

inline constexpr ToolDescriptor zyrncamera_tool{"zyrncamera", "Dovedu Zud", "ZyrnCamera", "zcrender",
                                                "hvk-zyrncamera-preset", "ZRT_ZYRNCAMERA_PAYLOAD", true};
inline constexpr ToolDescriptor zyrnshift_tool{"zyrnshift", "Timeshift", "ZyrnShift", "zsrender",
                                               "hvk-zyrnshift-preset", "ZRT_ZYRNSHIFT_PAYLOAD", true};
inline constexpr ToolDescriptor zyrnblob_tool{"zyrnblob", "Blob", "ZyrnBlob", "zbrender",
                                              "hvk-zyrnblob-preset", "ZRT_ZYRNBLOB_PAYLOAD", true};
inline constexpr ToolDescriptor rastrel_tool{"rastrel", "Scanline", "Rastrel", "crrender",
                                             "hvk-rastrel-preset", "ZRT_RASTREL_PAYLOAD", true};
inline constexpr ToolDescriptor datamosh_tool{"datamosh", "Datamosh", "Datamosh", "dmrender",
                                              "hvk-datamosh-preset", "ZRT_DATAMOSH_PAYLOAD", true};
inline constexpr ToolDescriptor stabilizer_tool{"stabilizer", "Stabilizer", "Stabilizer", "szrender",
                                                "hvk-stabilizer-params", "ZRT_STABILIZER_PAYLOAD", false};

// `<data dir>/<tool folder>`: pure path arithmetic, nothing is created or tested.
fs::path locate_tool_dir(std::string_view product_id);

// The unpacked package under `<data dir>/downloads/<product id>` written last (staging folders
// skipped), or nothing.
std::optional<fs::path> find_latest_download(std::string_view product_id);

// The tool's payload folder: its newest download, else the folder its variable names, else nothing.
std::optional<fs::path> fx_payload_dir(const ToolDescriptor& tool);

// The file name of the tool's command-line executable.
std::string fx_helper_name(const ToolDescriptor& tool);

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
Result<std::string> fx_install_plugins(const ToolDescriptor& tool, const fs::path& package);

// Removes the tool's plug-ins from every host, as one elevated job.
Result<std::string> fx_remove_plugins(const ToolDescriptor& tool);

// Each host's copy of the tool's plug-in against the payload's. Never fails.
FxPluginStatus fx_status(const ToolDescriptor& tool);

// The install state of one plug-in target against its package copy.
std::string fx_install_state(const fs::path& installed, const fs::path& package);

// ---- Renders ----------------------------------------------------------------------------------

// The one render child shared by the five effect tools: a render started while another runs is refused.
platform::ChildSlot& render_slot();

// Kills the running effect render, if any; neither waits for it nor empties the slot.
void fx_cancel_render();

// Opens `path` when it is a folder, else the folder that holds it. Fails with the opener's error text.
Result<void> fx_open_folder(const std::string& path);

// ---- Command bodies ---------------------------------------------------------------------------

Result<void> dm_cancel();
Result<void> dm_open_folder(std::string path);

// Downloads the tool's newest package, then installs its plug-ins: "<message> (versão <version>)".
Result<std::string> download_and_install_tool(const account::Backend& backend, const ToolDescriptor& tool);

Result<std::string> zc_install();
Result<std::string> zs_install();
Result<std::string> zb_install();
Result<std::string> cr_install();
Result<std::string> dm_install();
Result<std::string> sz_install();

Result<std::string> zc_uninstall();
Result<std::string> zs_uninstall();
Result<std::string> zb_uninstall();
Result<std::string> cr_uninstall();
Result<std::string> dm_uninstall();
Result<std::string> sz_uninstall();

Result<FxPluginStatus> zc_state();
Result<FxPluginStatus> zs_state();
Result<FxPluginStatus> zb_state();
Result<FxPluginStatus> cr_state();
Result<FxPluginStatus> dm_state();
Result<FxPluginStatus> sz_state();

}  // namespace zrt::fxkit
