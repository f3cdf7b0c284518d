/*
 * Lists the editor's commands as a static table that pairs each name with the function it runs and
 * the names of its arguments. Other code reaches the table only through the span that rows()
 * returns.
 */
#include "editor/editor.h"

#include "editor/commands.h"

namespace zrt::editor {

namespace {

using services::command;
using services::ExecClass;

// Argument names stand in the order of the function's parameters, so a reordered signature needs
// its row changed too. The Immediate rows are the ones that only signal running jobs or open a
// folder.
const services::Command commands[] = {
    // Automatic editor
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

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::editor
