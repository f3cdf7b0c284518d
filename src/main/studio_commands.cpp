/*
 * Joins the effect tools to the window: renders get a callback that sends progress events, and
 * file choices pass through the dialog service. progress_events and path_as_text are shared with
 * other command groups. In the dialog commands a cancelled choice is a success with an empty value
 * or false, while a failed import or export comes back as a failure.
 */
#include "main/studio_commands.h"

#include "main/dialogs.h"
#include "main/events.h"
#include "platform/tool_output.h"

namespace zrt::studio {

fxkit::ProgressFn progress_events(std::string name) {
    // The callback owns its copy of the name, since it is called after progress_events has
    // returned.
    return [name = std::move(name)](std::int64_t done, std::int64_t total) {
        (void)emit_event(name, Json::array({done, total}));
    };
}

Result<std::string> dm_render_job(std::string a, std::optional<std::string> b, std::string params,
                                  std::vector<std::string> sets, std::string out, std::string format,
                                  std::int64_t overlap) {
    const auto& tool = products::datamosh;
    return fxkit::fx_render(tool, fxkit::dm_clip_args(a, b, overlap), params, sets, out, format,
                            progress_events(fxkit::fx_progress_event(tool)));
}

std::optional<std::string> path_as_text(std::optional<std::string> path) {
    if (path) *path = platform::lossy_utf8(*path);
    return path;
}

Result<std::optional<std::string>> dm_pick_video() {
    return path_as_text(dialogs::open_file("Escolha um vídeo", {{"Vídeo", {"mp4", "mov", "m4v", "mkv", "avi", "mxf", "wmv"}}}));
}

Result<std::optional<std::string>> dm_pick_output(std::string suggested, std::string format) {
    // MP4 is the fallback: a format other than "prores" or "png" keeps this filter.
    dialogs::Filter filter{"Vídeo MP4", {"mp4"}};
    if (format == "prores")
        filter = {"QuickTime ProRes", {"mov"}};
    else if (format == "png")
        filter = {"Sequência PNG", {"png"}};
    return path_as_text(dialogs::save_file("Salvar o render", std::move(suggested), {std::move(filter)}));
}

Result<std::optional<std::string>> fx_import_preset_dialog(const products::Product& tool) {
    std::string label(tool.label);
    // Datamosh's own screen names the file kind rather than the tool.
    std::string filter = tool.id == products::datamosh.id ? "Preset (JSON)" : "Preset do " + label;
    auto chosen = dialogs::open_file("Importar preset do " + label, {{filter, {"json"}}});
    if (!chosen) return std::optional<std::string>();
    // A failed import returns from here with its own failure, so an empty optional can only mean
    // that the dialog was cancelled.
    auto stored = ZRT_TRY(fxkit::fx_import_preset(tool, *chosen));
    return std::optional<std::string>(std::move(stored));
}

Result<bool> dm_preset_export(std::string name, std::string json) {
    // The extension is added to the suggestion only: a preset named "Glitch" is offered as
    // "Glitch.json", and the file is written to whatever path the dialog returns.
    auto chosen = dialogs::save_file("Exportar preset", name + ".json", {{"Preset (JSON)", {"json"}}});
    if (!chosen) return false;
    ZRT_TRY(fxkit::fx_export_preset(*chosen, json));
    return true;
}

}  // namespace zrt::studio
