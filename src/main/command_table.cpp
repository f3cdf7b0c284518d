#include "main/dispatch.h"

#include "account/account.h"
#include "account/download.h"
#include "community/community.h"
#include "decupador/decupador.h"
#include "editor/editor.h"
#include "fxkit/fxkit.h"
#include "live/live.h"
#include "main/stabilizer_commands.h"
#include "main/studio_commands.h"
#include "platform/paths.h"
#include "main/update_commands.h"
#include "products/products.h"
#include "scripts/scripts.h"
#include "stabilizer/stabilizer.h"

namespace zrt {

namespace {

// Every command the page can call: name, class, body and argument keys in declared order.
// `pending` rows belong to features that are not in this version yet.
const Command commands[] = {
    // Relayo host bridge
    pending<ExecClass::Runtime>("get_state"),
    pending<ExecClass::Runtime>("get_runtime"),
    pending<ExecClass::Blocking>("install"),
    pending<ExecClass::Runtime>("uninstall"),
    pending<ExecClass::Runtime>("report"),
    pending<ExecClass::Runtime>("list_comps"),
    pending<ExecClass::Runtime>("bench", "item", "from", "count"),
    pending<ExecClass::Runtime>("recent_events"),
    pending<ExecClass::Runtime>("conflicts"),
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
    pending<ExecClass::Blocking>("dc_state"),
    command<ExecClass::Blocking, &account::package_download<products::decupador>>("dc_download"),
    pending<ExecClass::Blocking>("dc_analyze", "paths", "every", "jobs"),
    command<ExecClass::Immediate, &decupador::dc_cancel>("dc_cancel"),
    pending<ExecClass::Blocking>("dc_clear_cache"),
    pending<ExecClass::Blocking>("dc_frame", "path", "frame", "maxw"),
    pending<ExecClass::Blocking>("dc_thumb", "dir", "index"),
    pending<ExecClass::Blocking>("dc_pick_files"),
    pending<ExecClass::Blocking>("dc_pick_folder"),
    pending<ExecClass::Blocking>("dc_save", "content", "name", "ext", "label"),

    // Automatic editor
    pending<ExecClass::Blocking>("ed_state"),
    command<ExecClass::Blocking, &account::package_download<products::zyrncut>>("ed_download"),
    pending<ExecClass::Blocking>("ed_install_scripts"),
    pending<ExecClass::Blocking>("ed_model_download", "id"),
    pending<ExecClass::Blocking>("ed_edit", "name", "files", "profile", "target", "goal", "whisper", "llm", "cpu"),
    pending<ExecClass::Blocking>("ed_load", "path"),
    pending<ExecClass::Blocking>("ed_restore", "path", "source", "t0", "t1", "on"),
    pending<ExecClass::Blocking>("ed_render", "path", "out", "captions", "sfx", "color"),
    pending<ExecClass::Blocking>("ed_pack", "path", "captions", "sfx", "color"),
    pending<ExecClass::Blocking>("ed_pick_media"),
    pending<ExecClass::Blocking>("ed_pick_project"),
    command<ExecClass::Immediate, &editor::ed_cancel>("ed_cancel"),
    command<ExecClass::Immediate, &editor::ed_open_folder>("ed_open_folder", "path"),

    // Lumora 3D studio
    pending<ExecClass::Blocking>("lm_session"),
    pending<ExecClass::Blocking>("lm_rest", "method", "path", opt("body"), opt("prefer")),
    pending<ExecClass::Blocking>("lm_storage", "op", "path", opt("data"), opt("contentType")),
    pending<ExecClass::Blocking>("lm_save_file", "name", "data"),
    pending<ExecClass::Blocking>("lm_save_video", "name", "data"),
};

}  // namespace

std::span<const Command> command_table() { return commands; }

}  // namespace zrt
