#include "main/dispatch.h"

#include "account/account.h"
#include "account/download.h"
#include "community/community.h"
#include "decupador/decupador.h"
#include "editor/editor.h"
#include "fxkit/fxkit.h"
#include "live/live.h"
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
    pending<ExecClass::Blocking>("zc_specs"),
    pending<ExecClass::Blocking>("zc_probe", "path"),
    pending<ExecClass::Blocking>("zc_preview", "path", "params", "sets", "frame", "maxw"),
    pending<ExecClass::Blocking>("zc_render", "path", "params", "sets", "out", "format"),
    pending<ExecClass::Blocking>("zc_presets"),
    pending<ExecClass::Blocking>("zc_preset_save", "name", "json"),
    pending<ExecClass::Blocking>("zc_preset_delete", "name"),
    pending<ExecClass::Blocking>("zc_preset_import"),

    // Effect tool: time shift
    command<ExecClass::Blocking, &fxkit::tool_state<products::zyrnshift>>("zs_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::zyrnshift>>("zs_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnshift>>("zs_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::zyrnshift>>("zs_uninstall"),
    pending<ExecClass::Blocking>("zs_specs"),
    pending<ExecClass::Blocking>("zs_probe", "path"),
    pending<ExecClass::Blocking>("zs_preview", "path", "params", "sets", "frame", "maxw"),
    pending<ExecClass::Blocking>("zs_render", "path", "params", "sets", "out", "format"),
    pending<ExecClass::Blocking>("zs_presets"),
    pending<ExecClass::Blocking>("zs_preset_save", "name", "json"),
    pending<ExecClass::Blocking>("zs_preset_delete", "name"),
    pending<ExecClass::Blocking>("zs_preset_import"),

    // Effect tool: blob tracking
    command<ExecClass::Blocking, &fxkit::tool_state<products::zyrnblob>>("zb_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::zyrnblob>>("zb_install"),
    command<ExecClass::Blocking, &account::package_download<products::zyrnblob>>("zb_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::zyrnblob>>("zb_uninstall"),
    pending<ExecClass::Blocking>("zb_specs"),
    pending<ExecClass::Blocking>("zb_probe", "path"),
    pending<ExecClass::Blocking>("zb_preview", "path", "params", "sets", "frame", "maxw"),
    pending<ExecClass::Blocking>("zb_render", "path", "params", "sets", "out", "format"),
    pending<ExecClass::Blocking>("zb_presets"),
    pending<ExecClass::Blocking>("zb_preset_save", "name", "json"),
    pending<ExecClass::Blocking>("zb_preset_delete", "name"),
    pending<ExecClass::Blocking>("zb_preset_import"),

    // Effect tool: scanline
    command<ExecClass::Blocking, &fxkit::tool_state<products::rastrel>>("cr_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::rastrel>>("cr_install"),
    command<ExecClass::Blocking, &account::package_download<products::rastrel>>("cr_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::rastrel>>("cr_uninstall"),
    pending<ExecClass::Blocking>("cr_specs"),
    pending<ExecClass::Blocking>("cr_probe", "path"),
    pending<ExecClass::Blocking>("cr_preview", "path", "params", "sets", "frame", "maxw"),
    pending<ExecClass::Blocking>("cr_render", "path", "params", "sets", "out", "format"),
    pending<ExecClass::Blocking>("cr_presets"),
    pending<ExecClass::Blocking>("cr_preset_save", "name", "json"),
    pending<ExecClass::Blocking>("cr_preset_delete", "name"),
    pending<ExecClass::Blocking>("cr_preset_import"),

    // Effect tool: datamosh
    command<ExecClass::Blocking, &fxkit::tool_state<products::datamosh>>("dm_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::datamosh>>("dm_install"),
    command<ExecClass::Blocking, &account::package_download<products::datamosh>>("dm_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::datamosh>>("dm_uninstall"),
    pending<ExecClass::Blocking>("dm_specs"),
    pending<ExecClass::Blocking>("dm_probe", "path"),
    pending<ExecClass::Blocking>("dm_preview", "a", opt("b"), "params", "sets", "frame", "overlap", "maxw"),
    pending<ExecClass::Blocking>("dm_render", "a", opt("b"), "params", "sets", "out", "format", "overlap"),
    pending<ExecClass::Blocking>("dm_presets"),
    pending<ExecClass::Blocking>("dm_preset_save", "name", "json"),
    pending<ExecClass::Blocking>("dm_preset_delete", "name"),
    pending<ExecClass::Blocking>("dm_preset_import"),

    // Shared by the five effect screens
    pending<ExecClass::Blocking>("dm_preset_export", "name", "json"),
    pending<ExecClass::Blocking>("dm_pick_video"),
    pending<ExecClass::Blocking>("dm_pick_output", "suggested", "format"),
    command<ExecClass::Immediate, &fxkit::dm_cancel>("dm_cancel"),
    command<ExecClass::Immediate, &fxkit::dm_open_folder>("dm_open_folder", "path"),

    // Stabilizer
    command<ExecClass::Blocking, &fxkit::tool_state<products::stabilizer>>("sz_state"),
    command<ExecClass::Blocking, &fxkit::tool_install<products::stabilizer>>("sz_install"),
    command<ExecClass::Blocking, &account::package_download<products::stabilizer>>("sz_download"),
    command<ExecClass::Blocking, &fxkit::tool_uninstall<products::stabilizer>>("sz_uninstall"),
    pending<ExecClass::Blocking>("sz_info", "path"),
    pending<ExecClass::Blocking>("sz_plan", "path", "from", "to", "params"),
    pending<ExecClass::Blocking>("sz_resolve", "params"),
    pending<ExecClass::Blocking>("sz_preview", "path", "frame", "maxw", "original"),
    pending<ExecClass::Blocking>("sz_render", "path", "from", "to", "params", "out"),
    pending<ExecClass::Blocking>("sz_render_batch", "jobs", "params"),
    pending<ExecClass::Blocking>("sz_test", "path", "from", "to", "params"),
    pending<ExecClass::Blocking>("sz_pick_video"),
    pending<ExecClass::Blocking>("sz_pick_output", "suggested"),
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
