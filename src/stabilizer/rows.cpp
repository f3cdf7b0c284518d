#include "stabilizer/stabilizer.h"

#include "account/download.h"
#include "account/plugins.h"
#include "stabilizer/commands.h"

namespace zrt::stabilizer {

namespace {

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    // Stabilizer
    command<ExecClass::Blocking, &account::plugin_state<products::stabilizer>>("sz_state"),
    command<ExecClass::Blocking, &account::plugin_install<products::stabilizer>>("sz_install"),
    command<ExecClass::Blocking, &account::package_download<products::stabilizer>>("sz_download"),
    command<ExecClass::Blocking, &account::plugin_uninstall<products::stabilizer>>("sz_uninstall"),
    command<ExecClass::Blocking, &clip_info>("sz_info", "path"),
    command<ExecClass::Blocking, &sz_plan>("sz_plan", "path", "from", "to", "params"),
    command<ExecClass::Blocking, &resolve_plan>("sz_resolve", "params"),
    command<ExecClass::Blocking, &preview_frame>("sz_preview", "path", "frame", "maxw", "original"),
    command<ExecClass::Blocking, &sz_render>("sz_render", "path", "from", "to", "params", "out"),
    command<ExecClass::Blocking, &sz_render_batch>("sz_render_batch", "jobs", "params"),
    command<ExecClass::Blocking, &sz_test>("sz_test", "path", "from", "to", "params"),
    command<ExecClass::Blocking, &sz_pick_video>("sz_pick_video"),
    command<ExecClass::Blocking, &sz_pick_output>("sz_pick_output", "suggested"),
    command<ExecClass::Immediate, &sz_cancel>("sz_cancel"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::stabilizer
