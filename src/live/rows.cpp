#include "live/live.h"

#include <zrt_version.h>

namespace zrt::live {

namespace {

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    // Relayo host bridge
    command<ExecClass::Runtime, []() { return get_state(launcher_version); }>("get_state"),
    command<ExecClass::Runtime, &get_runtime>("get_runtime"),
    command<ExecClass::Blocking, &install>("install"),
    command<ExecClass::Runtime, &uninstall>("uninstall"),
    command<ExecClass::Runtime, []() { return report(launcher_version); }>("report"),
    // On the elastic pool: a silent After Effects holds its thread up to the wait, never a worker
    // that other commands need.
    command<ExecClass::Blocking, &list_comps>("list_comps"),
    command<ExecClass::Blocking, &bench>("bench", "item", "from", "count"),
    command<ExecClass::Runtime, &recent_events>("recent_events"),
    command<ExecClass::Runtime, &conflicts>("conflicts"),
    // Blocking, not answered at once: config.txt may be large, and is never read on the main thread.
    command<ExecClass::Blocking, &set_config>("set_config", "config"),
    command<ExecClass::Blocking, &flush_memory>("flush_memory"),
    command<ExecClass::Immediate, &open_logs>("open_logs"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::live
