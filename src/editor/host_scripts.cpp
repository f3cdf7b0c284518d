/*
 * Writes two embedded script texts into the script folders of DaVinci and of each After Effects
 * install found, then answers a sentence naming the hosts that received one. The DaVinci write
 * comes first and its failure ends the call before After Effects is looked for; a failed After
 * Effects write is merely not counted.
 */
#include "editor/editor.h"

#include "base/embedded.h"
#include "base/files.h"
#include "base/text.h"
#include "ops/ops.h"

ZRT_EMBEDDED_FILE(zrt_editor_lua)
ZRT_EMBEDDED_FILE(zrt_editor_jsx)

namespace zrt::editor {

std::string_view davinci_script_text() {
    return zrt_editor_lua_text();
}

std::string_view after_effects_script_text() {
    return zrt_editor_jsx_text();
}

Result<std::string> install_editor_scripts() {
    std::vector<std::string> places;
    if (auto target = davinci_script_path()) {
        if (auto made = create_dirs(target->parent_path()); !made) return fail(path_text(target->parent_path()) + ": " + made.error());
        if (auto written = write_file_atomic(*target, davinci_script_text()); !written)
            return fail(path_text(*target) + ": " + written.error());
        places.push_back("DaVinci (Workspace > Scripts > Edit)");
    }
    int after_effects = 0;
    for (const auto& install : ops::find_after_effects(engine_dir().value_or(fs::path()))) {
        if (install.panel_path.empty()) continue;
        // The scripts folder lies two levels above the panel: /x/Scripts/Panels/p.jsx gives
        // /x/Scripts.
        fs::path scripts = fs::path(install.panel_path).parent_path().parent_path();
        (void)create_dirs(scripts);
        if (write_file_atomic(scripts / "Editor - Montar no After.jsx", after_effects_script_text())) ++after_effects;
    }
    // Several installs still add one entry to the list.
    if (after_effects > 0) places.push_back("After Effects (Arquivo > Scripts)");
    std::string list;
    for (const auto& place : places) list += (list.empty() ? "" : ", ") + place;
    return "Scripts instalados: " + list + ".";
}

}  // namespace zrt::editor
