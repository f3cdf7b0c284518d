/*
 * Adapts the editor's functions to the command table. Arguments arrive as plain values and are
 * packed into the request and option structs, and the long jobs get a sink that turns their
 * progress into window events. Media and project choices go through the dialog service. `rows`
 * lists these wrappers beside editor functions that need none.
 */
#include "editor/commands.h"

#include "account/account.h"
#include "account/download.h"
#include "base/text.h"
#include "editor/editor.h"
#include "products/products.h"
#include "services/dialogs.h"
#include "services/events.h"

namespace zrt::editor {

namespace {

// The result of sending is dropped on purpose: an event that cannot be delivered must not stop the
// job reporting it.
EventSink window_events() {
    return [](std::string_view name, Json payload) { (void)services::emit_event(name, std::move(payload)); };
}

}  // namespace

Result<Json> ed_state() { return Json(editor_status()); }

Result<Json> ed_load(std::string path) { return load_project(path); }

Result<Json> ed_restore(std::string path, std::int64_t source, double t0, double t1, bool on) {
    // Tested before the cast, since -1 would become 18446744073709551615 as an unsigned source
    // number.
    if (source < 0) return fail("fonte não encontrada");
    return restore_range(path, static_cast<std::uint64_t>(source), t0, t1, on);
}

Result<std::string> ed_model_download(std::string id) { return download_model(id, window_events()); }

Result<std::string> ed_edit(std::string name, std::vector<std::string> files, std::string profile, double target,
                            std::string goal, std::string whisper, bool llm, bool cpu) {
    // Filled by position, in the order `EditRequest` declares its fields. Several neighbours are
    // strings, so swapping `goal` and `whisper` would still compile.
    EditRequest request{std::move(name), std::move(files), std::move(profile), target,
                                std::move(goal), std::move(whisper), llm, cpu};
    return run_edit(request, window_events());
}

Result<std::string> ed_render(std::string path, std::string out, std::string captions, std::string sfx, bool color) {
    // The braces build an `ExportOptions`: captions, sound effects, color, in that order.
    return render_edit(path, out, {std::move(captions), std::move(sfx), color}, window_events());
}

Result<std::string> ed_pack(std::string path, std::string captions, std::string sfx, bool color) {
    return pack_edit(path, {std::move(captions), std::move(sfx), color}, window_events());
}

Result<std::vector<std::string>> ed_pick_media() {
    auto chosen = services::dialogs::open_files("Escolha os vídeos e áudios",
                                      {{"Vídeo e áudio", {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm",
                                                          "3gp", "wav", "mp3", "m4a", "aac", "flac", "ogg"}}});
    // Stays empty when the dialog gives no choice, so a cancel is a success with an empty list,
    // not an error. Paths go through `lossy_utf8` because the result has to be text.
    std::vector<std::string> paths;
    if (chosen)
        for (const auto& path : *chosen) paths.push_back(lossy_utf8(path));
    return paths;
}

Result<std::optional<std::string>> ed_pick_project() {
    return services::dialogs::path_as_text(services::dialogs::open_file("Abrir edição", {{"Edição do Editor", {"zrv"}}}, projects_dir()));
}


Result<std::string> ed_download() {
    // Without a backend the command ends here with that error, before the download is asked for.
    auto backend = ZRT_TRY(account::require_backend());
    // The hosts get the scripts that assemble the new package's edits; their result is dropped.
    return account::download_tool_package(backend, products::zyrncut.id,
                                          [](const account::DownloadedPackage&) { (void)install_editor_scripts(); });
}

// The table is static because the returned span only points at it and must stay valid after the
// call. Argument names follow the order of the function's parameters, so a change to a signature
// needs the same change in its row.
std::span<const services::Command> rows() {
    using services::command;
    using services::ExecClass;
    static const services::Command commands[] = {
        command<ExecClass::Blocking, &ed_state>("ed_state"),
        command<ExecClass::Blocking, &ed_download>("ed_download"),
        command<ExecClass::Blocking, &install_editor_scripts>("ed_install_scripts"),
        command<ExecClass::Blocking, &ed_model_download>("ed_model_download", "id"),
        command<ExecClass::Blocking, &ed_edit>("ed_edit", "name", "files", "profile", "target", "goal", "whisper", "llm", "cpu"),
        command<ExecClass::Blocking, &ed_load>("ed_load", "path"),
        command<ExecClass::Blocking, &ed_restore>("ed_restore", "path", "source", "t0", "t1", "on"),
        command<ExecClass::Blocking, &ed_render>("ed_render", "path", "out", "captions", "sfx", "color"),
        command<ExecClass::Blocking, &ed_pack>("ed_pack", "path", "captions", "sfx", "color"),
        command<ExecClass::Blocking, &ed_pick_media>("ed_pick_media"),
        command<ExecClass::Blocking, &ed_pick_project>("ed_pick_project"),
        command<ExecClass::Immediate, &ed_cancel>("ed_cancel"),
        command<ExecClass::Immediate, &ed_open_folder>("ed_open_folder", "path"),
    };
    return commands;
}

}  // namespace zrt::editor
