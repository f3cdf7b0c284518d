#include "main/dispatch.h"

#include "account/account.h"
#include "account/download.h"
#include "community/community.h"
#include "decupador/decupador.h"
#include "editor/editor.h"
#include "fxkit/fxkit.h"
#include "live/live.h"
#include "main/dialogs.h"
#include "main/editor_commands.h"
#include "main/logger_commands.h"
#include "main/stabilizer_commands.h"
#include "main/studio_commands.h"
#include "platform/paths.h"
#include "main/update_commands.h"
#include "products/products.h"
#include "scripts/scripts.h"
#include "stabilizer/stabilizer.h"

#include <zrt_version.h>

namespace zrt {

namespace {

// Lumora's save dialogs, shown by the window's dialog service.
std::optional<std::string> ask_lumora_save_path(const community::SavePrompt& prompt) {
    std::vector<dialogs::Filter> filters;
    if (prompt.filter) filters.push_back({prompt.filter->label, {prompt.filter->extension}});
    return dialogs::save_file(prompt.title, prompt.proposed_name, std::move(filters));
}

// Every command the page can call: name, class, body and argument keys in declared order.
// `pending` rows belong to features that are not in this version yet.
const Command commands[] = {
    // Relayo host bridge
    command<ExecClass::Runtime, []() { return live::get_state(launcher_version); }>("get_state"),
    command<ExecClass::Runtime, &live::get_runtime>("get_runtime"),
    command<ExecClass::Blocking, &live::install>("install"),
    command<ExecClass::Runtime, &live::uninstall>("uninstall"),
    command<ExecClass::Runtime, []() { return live::report(launcher_version); }>("report"),
    // On the elastic pool: a silent After Effects holds its thread up to the wait, never a worker
    // that other commands need.
    command<ExecClass::Blocking, &live::list_comps>("list_comps"),
    command<ExecClass::Blocking, &live::bench>("bench", "item", "from", "count"),
    command<ExecClass::Runtime, &live::recent_events>("recent_events"),
    command<ExecClass::Runtime, &live::conflicts>("conflicts"),
    // Blocking, not answered at once: config.txt may be large, and is never read on the main thread.
    command<ExecClass::Blocking, &live::set_config>("set_config", "config"),
    command<ExecClass::Blocking, &live::flush_memory>("flush_memory"),
    command<ExecClass::Immediate, &live::open_logs>("open_logs"),

    // Launcher, account, community and organizing script
    command<ExecClass::Immediate, [](std::string which) { return site_link_url(which); }>("open_link", "which"),
    command<ExecClass::Immediate, []() -> Result<Json> { return products::page_catalogue(); }>("product_catalogue"),
    command<ExecClass::Runtime, &launcher_update_check>("launcher_update_check"),
    command<ExecClass::Runtime, &launcher_update_install>("launcher_update_install"),
    command<ExecClass::Blocking, &account::account_state>("account_state"),
    command<ExecClass::Blocking, &account::account_login>("account_login", "email", "password"),
    command<ExecClass::Blocking, &account::account_signup>("account_signup", "email", "password"),
    command<ExecClass::Blocking, &account::account_recover>("account_recover", "email"),
    command<ExecClass::Blocking, &account::account_logout>("account_logout"),
    command<ExecClass::Blocking, &community::community_products>("community_products"),
    command<ExecClass::Blocking, &community::community_reviews>("community_reviews", "product"),
    command<ExecClass::Blocking, &community::community_save_review>("community_save_review", "product", "rating", "title", "body", "name"),
    command<ExecClass::Blocking, &community::community_suggest>("community_suggest", "kind", "message"),
    command<ExecClass::Blocking, &community::community_my_suggestions>("community_my_suggestions"),
    command<ExecClass::Blocking, &scripts::scripts_state>("scripts_state"),
    command<ExecClass::Blocking, &scripts::scripts_install>("scripts_install", "id"),
    command<ExecClass::Blocking, &scripts::scripts_uninstall>("scripts_uninstall", "id"),

    // Effect tool: camera simulation
    command<ExecClass::Blocking, &fxkit::tool_state<products::zyrncamera>>("zc_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::zyrncamera>>("zc_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrncamera>>("zc_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::zyrncamera>>("zc_uninstall"),
    command<ExecClass::Blocking, &fxkit::tool_specs<products::zyrncamera>>("zc_specs"),
    command<ExecClass::Blocking, &fxkit::tool_probe<products::zyrncamera>>("zc_probe", "path"),
    command<ExecClass::Blocking, &fxkit::fx_preview_tool<products::zyrncamera>>("zc_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &studio::fx_render_tool<products::zyrncamera>>("zc_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &fxkit::tool_presets<products::zyrncamera>>("zc_presets"),
    command<ExecClass::Blocking, &fxkit::tool_preset_save<products::zyrncamera>>("zc_preset_save", "name", "json"),
    command<ExecClass::Blocking, &fxkit::tool_preset_delete<products::zyrncamera>>("zc_preset_delete", "name"),
    command<ExecClass::Blocking, &studio::tool_preset_import<products::zyrncamera>>("zc_preset_import"),

    // Effect tool: time shift
    command<ExecClass::Blocking, &fxkit::tool_state<products::zyrnshift>>("zs_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::zyrnshift>>("zs_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnshift>>("zs_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::zyrnshift>>("zs_uninstall"),
    command<ExecClass::Blocking, &fxkit::tool_specs<products::zyrnshift>>("zs_specs"),
    command<ExecClass::Blocking, &fxkit::tool_probe<products::zyrnshift>>("zs_probe", "path"),
    command<ExecClass::Blocking, &fxkit::fx_preview_tool<products::zyrnshift>>("zs_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &studio::fx_render_tool<products::zyrnshift>>("zs_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &fxkit::tool_presets<products::zyrnshift>>("zs_presets"),
    command<ExecClass::Blocking, &fxkit::tool_preset_save<products::zyrnshift>>("zs_preset_save", "name", "json"),
    command<ExecClass::Blocking, &fxkit::tool_preset_delete<products::zyrnshift>>("zs_preset_delete", "name"),
    command<ExecClass::Blocking, &studio::tool_preset_import<products::zyrnshift>>("zs_preset_import"),

    // Effect tool: blob tracking
    command<ExecClass::Blocking, &fxkit::tool_state<products::zyrnblob>>("zb_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::zyrnblob>>("zb_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnblob>>("zb_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::zyrnblob>>("zb_uninstall"),
    command<ExecClass::Blocking, &fxkit::tool_specs<products::zyrnblob>>("zb_specs"),
    command<ExecClass::Blocking, &fxkit::tool_probe<products::zyrnblob>>("zb_probe", "path"),
    command<ExecClass::Blocking, &fxkit::fx_preview_tool<products::zyrnblob>>("zb_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &studio::fx_render_tool<products::zyrnblob>>("zb_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &fxkit::tool_presets<products::zyrnblob>>("zb_presets"),
    command<ExecClass::Blocking, &fxkit::tool_preset_save<products::zyrnblob>>("zb_preset_save", "name", "json"),
    command<ExecClass::Blocking, &fxkit::tool_preset_delete<products::zyrnblob>>("zb_preset_delete", "name"),
    command<ExecClass::Blocking, &studio::tool_preset_import<products::zyrnblob>>("zb_preset_import"),

    // Effect tool: scanline
    command<ExecClass::Blocking, &fxkit::tool_state<products::rastrel>>("cr_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::rastrel>>("cr_install"),
    command<ExecClass::Blocking, &account::package_download<products::rastrel>>("cr_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::rastrel>>("cr_uninstall"),
    command<ExecClass::Blocking, &fxkit::tool_specs<products::rastrel>>("cr_specs"),
    command<ExecClass::Blocking, &fxkit::tool_probe<products::rastrel>>("cr_probe", "path"),
    command<ExecClass::Blocking, &fxkit::fx_preview_tool<products::rastrel>>("cr_preview", "path", "params", "sets", "frame", "maxw"),
    command<ExecClass::Blocking, &studio::fx_render_tool<products::rastrel>>("cr_render", "path", "params", "sets", "out", "format"),
    command<ExecClass::Blocking, &fxkit::tool_presets<products::rastrel>>("cr_presets"),
    command<ExecClass::Blocking, &fxkit::tool_preset_save<products::rastrel>>("cr_preset_save", "name", "json"),
    command<ExecClass::Blocking, &fxkit::tool_preset_delete<products::rastrel>>("cr_preset_delete", "name"),
    command<ExecClass::Blocking, &studio::tool_preset_import<products::rastrel>>("cr_preset_import"),

    // Effect tool: datamosh
    command<ExecClass::Blocking, &fxkit::tool_state<products::datamosh>>("dm_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::datamosh>>("dm_install"),
    command<ExecClass::Blocking, &account::package_download<products::datamosh>>("dm_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::datamosh>>("dm_uninstall"),
    command<ExecClass::Blocking, &fxkit::tool_specs<products::datamosh>>("dm_specs"),
    command<ExecClass::Blocking, &fxkit::tool_probe<products::datamosh>>("dm_probe", "path"),
    command<ExecClass::Blocking, &fxkit::dm_preview_tool>("dm_preview", "a", "b", "params", "sets", "frame", "overlap", "maxw"),
    command<ExecClass::Blocking, &studio::dm_render_job>("dm_render", "a", "b", "params", "sets", "out", "format", "overlap"),
    command<ExecClass::Blocking, &fxkit::tool_presets<products::datamosh>>("dm_presets"),
    command<ExecClass::Blocking, &fxkit::tool_preset_save<products::datamosh>>("dm_preset_save", "name", "json"),
    command<ExecClass::Blocking, &fxkit::tool_preset_delete<products::datamosh>>("dm_preset_delete", "name"),
    command<ExecClass::Blocking, &studio::tool_preset_import<products::datamosh>>("dm_preset_import"),

    // Shared by the five effect screens
    command<ExecClass::Blocking, &studio::dm_preset_export>("dm_preset_export", "name", "json"),
    command<ExecClass::Blocking, &studio::dm_pick_video>("dm_pick_video"),
    command<ExecClass::Blocking, &studio::dm_pick_output>("dm_pick_output", "suggested", "format"),
    command<ExecClass::Immediate, &fxkit::dm_cancel>("dm_cancel"),
    command<ExecClass::Immediate, &fxkit::dm_open_folder>("dm_open_folder", "path"),

    // Stabilizer
    command<ExecClass::Blocking, &fxkit::tool_state<products::stabilizer>>("sz_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::stabilizer>>("sz_install"),
    command<ExecClass::Blocking, &account::package_download<products::stabilizer>>("sz_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::stabilizer>>("sz_uninstall"),
    command<ExecClass::Blocking, &stabilizer::clip_info>("sz_info", "path"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_plan>("sz_plan", "path", "from", "to", "params"),
    command<ExecClass::Blocking, &stabilizer::resolve_plan>("sz_resolve", "params"),
    command<ExecClass::Blocking, &stabilizer::preview_frame>("sz_preview", "path", "frame", "maxw", "original"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_render>("sz_render", "path", "from", "to", "params", "out"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_render_batch>("sz_render_batch", "jobs", "params"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_test>("sz_test", "path", "from", "to", "params"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_pick_video>("sz_pick_video"),
    command<ExecClass::Blocking, &stabilizer_commands::sz_pick_output>("sz_pick_output", "suggested"),
    command<ExecClass::Immediate, &stabilizer::sz_cancel>("sz_cancel"),

    // Footage logger
    command<ExecClass::Blocking, &decupador::decupador_status>("dc_state"),
    command<ExecClass::Blocking, &account::package_download<products::decupador>>("dc_download"),
    command<ExecClass::Blocking, &logger::dc_analyze>("dc_analyze", "paths", "every", "jobs"),
    command<ExecClass::Immediate, &decupador::dc_cancel>("dc_cancel"),
    command<ExecClass::Blocking, &decupador::clear_analysis_cache>("dc_clear_cache"),
    command<ExecClass::Blocking, &decupador::extract_viewer_frame>("dc_frame", "path", "frame", "maxw"),
    command<ExecClass::Blocking, &decupador::read_thumbnail>("dc_thumb", "dir", "index"),
    command<ExecClass::Blocking, &logger::dc_pick_files>("dc_pick_files"),
    command<ExecClass::Blocking, &logger::dc_pick_folder>("dc_pick_folder"),
    command<ExecClass::Blocking, &logger::dc_save>("dc_save", "content", "name", "ext", "label"),

    // Automatic editor
    command<ExecClass::Blocking, []() -> Result<Json> { return Json(editor::editor_status()); }>("ed_state"),
    command<ExecClass::Blocking, &editor::ed_download>("ed_download"),
    command<ExecClass::Blocking, &editor::install_editor_scripts>("ed_install_scripts"),
    command<ExecClass::Blocking, &editor_commands::ed_model_download>("ed_model_download", "id"),
    command<ExecClass::Blocking, &editor_commands::ed_edit>("ed_edit", "name", "files", "profile", "target", "goal", "whisper", "llm", "cpu"),
    command<ExecClass::Blocking, [](std::string path) { return editor::load_project(path); }>("ed_load", "path"),
    command<ExecClass::Blocking, [](std::string path, std::int64_t source, double t0, double t1, bool on) -> Result<Json> {
        if (source < 0) return fail("fonte não encontrada");
        return editor::restore_range(path, static_cast<std::uint64_t>(source), t0, t1, on);
    }>("ed_restore", "path", "source", "t0", "t1", "on"),
    command<ExecClass::Blocking, &editor_commands::ed_render>("ed_render", "path", "out", "captions", "sfx", "color"),
    command<ExecClass::Blocking, &editor_commands::ed_pack>("ed_pack", "path", "captions", "sfx", "color"),
    command<ExecClass::Blocking, &editor_commands::ed_pick_media>("ed_pick_media"),
    command<ExecClass::Blocking, &editor_commands::ed_pick_project>("ed_pick_project"),
    command<ExecClass::Immediate, &editor::ed_cancel>("ed_cancel"),
    command<ExecClass::Immediate, &editor::ed_open_folder>("ed_open_folder", "path"),

    // Lumora 3D studio
    command<ExecClass::Blocking, &community::lm_session>("lm_session"),
    command<ExecClass::Blocking, &community::lm_rest>("lm_rest", "method", "path", "body", "prefer"),
    command<ExecClass::Blocking, &community::lm_storage>("lm_storage", "op", "path", "data", "contentType"),
    command<ExecClass::Blocking, [](std::string name, std::string data) {
        return community::save_lumora_file(name, std::move(data), ask_lumora_save_path);
    }>("lm_save_file", "name", "data"),
    command<ExecClass::Blocking, [](std::string name, std::string data) {
        return community::save_lumora_video(name, std::move(data), ask_lumora_save_path);
    }>("lm_save_video", "name", "data"),
};

}  // namespace

std::span<const Command> command_table() { return commands; }

}  // namespace zrt
