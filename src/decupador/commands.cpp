/*
 * Connects the clip analysis to the window: it sends analysis events through the event service,
 * shows the file dialogs and lists the command table. dc_analyze blocks its caller until the whole
 * batch ends, with results arriving as events meanwhile. Dialog commands treat a cancelled choice
 * as an ordinary empty answer, not a failure.
 */
#include "decupador/commands.h"

#include "account/download.h"
#include "base/text.h"
#include "decupador/decupador.h"
#include "services/dialogs.h"
#include "services/events.h"

namespace zrt::decupador {

namespace {

// A failure to deliver an event does not stop the analysis.
void send_event(std::string_view name, Json payload) { (void)services::emit_event(name, std::move(payload)); }

}  // namespace

Result<void> dc_analyze(std::vector<std::string> paths, std::int64_t every, std::uint64_t jobs) {
    run_analysis_task(paths, every, jobs, send_event);
    return success();
}

Result<std::vector<std::string>> dc_pick_files() {
    auto chosen = services::dialogs::open_files("Escolha os clipes", {{"Vídeo", video_extensions()}});
    if (!chosen) return std::vector<std::string>();
    // File names on Linux may hold any bytes, while JSON text must be valid UTF-8, hence the
    // conversion.
    for (auto& path : *chosen) path = lossy_utf8(path);
    return std::move(*chosen);
}

Result<Json> dc_pick_folder() {
    auto chosen = services::dialogs::pick_folder("Escolha a pasta do material");
    if (!chosen) return Json(nullptr);
    // The scan uses the path as chosen; only the reported root is converted, since a converted
    // path might no longer name the folder.
    return Json{{"root", lossy_utf8(*chosen)}, {"files", scan_video_folder(*chosen)}};
}

Result<std::optional<std::string>> dc_save(std::string content, std::string name, std::string ext, std::string label) {
    auto chosen = services::dialogs::save_file("Exportar a decupagem", std::move(name), {{std::move(label), {std::move(ext)}}});
    if (!chosen) return std::optional<std::string>();
    // A failed write returns here, so a path in the answer means the export was written.
    ZRT_TRY(write_export_file(*chosen, content));
    return services::dialogs::path_as_text(std::move(chosen));
}

std::span<const services::Command> rows() {
    using services::command;
    using services::ExecClass;
    static const services::Command commands[] = {
        command<ExecClass::Blocking, &decupador_status>("dc_state"),
        command<ExecClass::Blocking, &account::package_download<products::decupador>>("dc_download"),
        command<ExecClass::Blocking, &dc_analyze>("dc_analyze", "paths", "every", "jobs"),
        command<ExecClass::Immediate, &dc_cancel>("dc_cancel"),
        command<ExecClass::Blocking, &clear_analysis_cache>("dc_clear_cache"),
        command<ExecClass::Blocking, &extract_viewer_frame>("dc_frame", "path", "frame", "maxw"),
        command<ExecClass::Blocking, &read_thumbnail>("dc_thumb", "dir", "index"),
        command<ExecClass::Blocking, &dc_pick_files>("dc_pick_files"),
        command<ExecClass::Blocking, &dc_pick_folder>("dc_pick_folder"),
        command<ExecClass::Blocking, &dc_save>("dc_save", "content", "name", "ext", "label"),
    };
    return commands;
}

}  // namespace zrt::decupador
