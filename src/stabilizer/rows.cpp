/*
 * Binds the stabilizer's command names to functions in a constant table, led by four plugin rows
 * for this product, and hands it out as a span.
 */
#include "stabilizer/stabilizer.h"

#include "account/plugins.h"
#include "stabilizer/commands.h"

namespace zrt::stabilizer {

namespace {

using services::command;
using services::ExecClass;

constexpr auto plugins = account::plugin_rows<products::stabilizer>();

// The names after a command's own follow the parameter order of the bound function: `sz_preview`
// gives path, frame, maxw, original, as preview_frame takes them, so reordering one side needs the
// other.
const services::Command commands[] = {
    plugins[0],
    plugins[1],
    plugins[2],
    plugins[3],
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
