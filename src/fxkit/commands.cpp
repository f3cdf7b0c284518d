/*
 * Joins the effect tools to file dialogs and progress events. Each picker answers an empty value
 * when the user cancels, which callers must tell apart from a failure. The import and export
 * commands go on to the preset functions only once a file was chosen.
 */
#include "fxkit/commands.h"

#include "services/dialogs.h"

namespace zrt::fxkit {

Result<std::string> dm_render_job(std::string a, std::optional<std::string> b, std::string params,
                                  std::vector<std::string> sets, std::string out, std::string format,
                                  std::int64_t overlap) {
    const auto& tool = products::datamosh;
    // One or two clips become one argument list here, so the shared render takes both cases the
    // same way.
    return fx_render(tool, dm_clip_args(a, b, overlap), params, sets, out, format,
                     services::progress_events(fx_progress_event(tool)));
}

Result<std::optional<std::string>> dm_pick_video() {
    return services::dialogs::path_as_text(services::dialogs::open_file(
        "Escolha um vídeo", {{"Vídeo", {"mp4", "mov", "m4v", "mkv", "avi", "mxf", "wmv"}}}));
}

Result<std::optional<std::string>> dm_pick_output(std::string suggested, std::string format) {
    // MP4 is the fallback: any format other than "prores" or "png" gets this filter.
    services::dialogs::Filter filter{"Vídeo MP4", {"mp4"}};
    if (format == "prores")
        filter = {"QuickTime ProRes", {"mov"}};
    else if (format == "png")
        filter = {"Sequência PNG", {"png"}};
    return services::dialogs::path_as_text(
        services::dialogs::save_file("Salvar o render", std::move(suggested), {std::move(filter)}));
}

Result<std::optional<std::string>> fx_import_preset_dialog(const products::Product& tool) {
    std::string label(tool.label);
    // Datamosh's own screen names the file kind rather than the tool.
    std::string filter = tool.id == products::datamosh.id ? "Preset (JSON)" : "Preset do " + label;
    auto chosen = services::dialogs::open_file("Importar preset do " + label, {{filter, {"json"}}});
    if (!chosen) return std::optional<std::string>();
    // Past this point a failure is the import's own text; cancelling has already returned.
    auto stored = ZRT_TRY(fx_import_preset(tool, *chosen));
    return std::optional<std::string>(std::move(stored));
}

Result<bool> dm_preset_export(std::string name, std::string json) {
    // The suggested file name is the preset name as given, without the filtering that stored
    // presets get.
    auto chosen = services::dialogs::save_file("Exportar preset", name + ".json", {{"Preset (JSON)", {"json"}}});
    if (!chosen) return false;
    ZRT_TRY(fx_export_preset(*chosen, json));
    return true;
}

}  // namespace zrt::fxkit
