/*
 * Connects the editor's operations to the window. Downloading, editing, rendering and packing pass
 * their arguments to the editor together with a sink that turns its reports into window events,
 * and return its result unchanged. The two pickers go through the dialog service instead and give
 * paths back as text that is valid UTF-8.
 */
#include "main/editor_commands.h"

#include "editor/editor.h"
#include "main/dialogs.h"
#include "main/events.h"
#include "main/studio_commands.h"
#include "platform/tool_output.h"

namespace zrt::editor_commands {

namespace {

editor::EventSink window_events() {
    // The outcome of emit_event is dropped, so a report that cannot be delivered does not stop the
    // work that sent it.
    return [](std::string_view name, Json payload) { (void)emit_event(name, std::move(payload)); };
}

}  // namespace

Result<std::string> ed_model_download(std::string id) { return editor::download_model(id, window_events()); }

Result<std::string> ed_edit(std::string name, std::vector<std::string> files, std::string profile, double target,
                            std::string goal, std::string whisper, bool llm, bool cpu) {
    editor::EditRequest request{std::move(name), std::move(files), std::move(profile), target,
                                std::move(goal), std::move(whisper), llm, cpu};
    return editor::run_edit(request, window_events());
}

Result<std::string> ed_render(std::string path, std::string out, std::string captions, std::string sfx, bool color) {
    // The braces fill the options by position: captions and sfx are both strings, so swapping them
    // would still compile.
    return editor::render_edit(path, out, {std::move(captions), std::move(sfx), color}, window_events());
}

Result<std::string> ed_pack(std::string path, std::string captions, std::string sfx, bool color) {
    return editor::pack_edit(path, {std::move(captions), std::move(sfx), color}, window_events());
}

Result<std::vector<std::string>> ed_pick_media() {
    auto chosen = dialogs::open_files("Escolha os vídeos e áudios",
                                      {{"Vídeo e áudio", {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm",
                                                          "3gp", "wav", "mp3", "m4a", "aac", "flac", "ogg"}}});
    std::vector<std::string> paths;
    // A cancelled dialog leaves the list empty and still counts as success.
    if (chosen)
        for (const auto& path : *chosen) paths.push_back(platform::lossy_utf8(path));
    return paths;
}

Result<std::optional<std::string>> ed_pick_project() {
    return studio::path_as_text(dialogs::open_file("Abrir edição", {{"Edição do Editor", {"zrv"}}}, editor::projects_dir()));
}

}  // namespace zrt::editor_commands
