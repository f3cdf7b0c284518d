#include "fxkit/fxkit.h"

#include "account/download.h"
#include "account/plugins.h"
#include "fxkit/commands.h"

namespace zrt::fxkit {

namespace {

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    // Effect tool: camera simulation
    command<ExecClass::Blocking, &account::plugin_state<products::zyrncamera>>("zc_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::zyrncamera>>("zc_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrncamera>>("zc_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::zyrncamera>>("zc_uninstall"),
    command<ExecClass::Blocking, &tool_specs<products::zyrncamera>>("zc_specs"),
    command<ExecClass::Blocking, &tool_probe<products::zyrncamera>>("zc_probe", "path"),
    command<ExecClass::Blocking, &fx_preview_tool<products::zyrncamera>>("zc_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &fx_render_tool<products::zyrncamera>>("zc_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &tool_presets<products::zyrncamera>>("zc_presets"),
    command<ExecClass::Blocking, &tool_preset_save<products::zyrncamera>>("zc_preset_save", "name", "json"),
    command<ExecClass::Blocking, &tool_preset_delete<products::zyrncamera>>("zc_preset_delete", "name"),
    command<ExecClass::Blocking, &tool_preset_import<products::zyrncamera>>("zc_preset_import"),

    // Effect tool: time shift
    command<ExecClass::Blocking, &account::plugin_state<products::zyrnshift>>("zs_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::zyrnshift>>("zs_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnshift>>("zs_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::zyrnshift>>("zs_uninstall"),
    command<ExecClass::Blocking, &tool_specs<products::zyrnshift>>("zs_specs"),
    command<ExecClass::Blocking, &tool_probe<products::zyrnshift>>("zs_probe", "path"),
    command<ExecClass::Blocking, &fx_preview_tool<products::zyrnshift>>("zs_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &fx_render_tool<products::zyrnshift>>("zs_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &tool_presets<products::zyrnshift>>("zs_presets"),
    command<ExecClass::Blocking, &tool_preset_save<products::zyrnshift>>("zs_preset_save", "name", "json"),
    command<ExecClass::Blocking, &tool_preset_delete<products::zyrnshift>>("zs_preset_delete", "name"),
    command<ExecClass::Blocking, &tool_preset_import<products::zyrnshift>>("zs_preset_import"),

    // Effect tool: blob tracking
    command<ExecClass::Blocking, &account::plugin_state<products::zyrnblob>>("zb_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::zyrnblob>>("zb_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnblob>>("zb_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::zyrnblob>>("zb_uninstall"),
    command<ExecClass::Blocking, &tool_specs<products::zyrnblob>>("zb_specs"),
    command<ExecClass::Blocking, &tool_probe<products::zyrnblob>>("zb_probe", "path"),
    command<ExecClass::Blocking, &fx_preview_tool<products::zyrnblob>>("zb_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &fx_render_tool<products::zyrnblob>>("zb_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &tool_presets<products::zyrnblob>>("zb_presets"),
    command<ExecClass::Blocking, &tool_preset_save<products::zyrnblob>>("zb_preset_save", "name", "json"),
    command<ExecClass::Blocking, &tool_preset_delete<products::zyrnblob>>("zb_preset_delete", "name"),
    command<ExecClass::Blocking, &tool_preset_import<products::zyrnblob>>("zb_preset_import"),

    // Effect tool: scanline
    command<ExecClass::Blocking, &account::plugin_state<products::rastrel>>("cr_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::rastrel>>("cr_install"),
    command<ExecClass::Blocking, &account::package_download<products::rastrel>>("cr_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::rastrel>>("cr_uninstall"),
    command<ExecClass::Blocking, &tool_specs<products::rastrel>>("cr_specs"),
    command<ExecClass::Blocking, &tool_probe<products::rastrel>>("cr_probe", "path"),
    command<ExecClass::Blocking, &fx_preview_tool<products::rastrel>>("cr_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &fx_render_tool<products::rastrel>>("cr_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &tool_presets<products::rastrel>>("cr_presets"),
    command<ExecClass::Blocking, &tool_preset_save<products::rastrel>>("cr_preset_save", "name", "json"),
    command<ExecClass::Blocking, &tool_preset_delete<products::rastrel>>("cr_preset_delete", "name"),
    command<ExecClass::Blocking, &tool_preset_import<products::rastrel>>("cr_preset_import"),

    // Effect tool: datamosh
    command<ExecClass::Blocking, &account::plugin_state<products::datamosh>>("dm_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::datamosh>>("dm_install"),
    command<ExecClass::Blocking, &account::package_download<products::datamosh>>("dm_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::datamosh>>("dm_uninstall"),
    command<ExecClass::Blocking, &tool_specs<products::datamosh>>("dm_specs"),
    command<ExecClass::Blocking, &tool_probe<products::datamosh>>("dm_probe", "path"),
    command<ExecClass::Blocking, &dm_preview_tool>("dm_preview", "a", "b", "params", "sets", "frame", "overlap", "maxw"),
    command<ExecClass::Blocking, &dm_render_job>("dm_render", "a", "b", "params", "sets", "out", "format", "overlap"),
    command<ExecClass::Blocking, &tool_presets<products::datamosh>>("dm_presets"),
    command<ExecClass::Blocking, &tool_preset_save<products::datamosh>>("dm_preset_save", "name", "json"),
    command<ExecClass::Blocking, &tool_preset_delete<products::datamosh>>("dm_preset_delete", "name"),
    command<ExecClass::Blocking, &tool_preset_import<products::datamosh>>("dm_preset_import"),

    // Shared by the five effect screens
    command<ExecClass::Blocking, &dm_preset_export>("dm_preset_export", "name", "json"),
    command<ExecClass::Blocking, &dm_pick_video>("dm_pick_video"),
    command<ExecClass::Blocking, &dm_pick_output>("dm_pick_output", "suggested", "format"),
    command<ExecClass::Immediate, &dm_cancel>("dm_cancel"),
    command<ExecClass::Immediate, &dm_open_folder>("dm_open_folder", "path"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::fxkit
