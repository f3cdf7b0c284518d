/*
 * Binds command names to the footage logger's functions in a constant table, which `rows` hands
 * out as a view without copying it.
 */
#include "decupador/decupador.h"

#include "account/download.h"
#include "decupador/commands.h"

namespace zrt::decupador {

namespace {

using services::command;
using services::ExecClass;

// Argument names pair with the function's parameters by position, not by spelling: `dc_frame`
// lists path, frame and maxw for `clip`, `frame` and `max_width`. Cancel is Immediate because it
// must act while a Blocking row is still running.
const services::Command commands[] = {
    // Footage logger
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

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::decupador
