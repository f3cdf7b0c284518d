/*
 * Ties the script commands' names to their bodies and argument keys in a constant table, which
 * rows() exposes as a span without copying.
 */
#include "scripts/scripts.h"

namespace zrt::scripts {

namespace {

using services::command;
using services::ExecClass;

// The number of keys must equal the body's parameter count, or compilation fails.
const services::Command commands[] = {
    // Organizing script
    command<ExecClass::Blocking, &scripts_state>("scripts_state"),
    command<ExecClass::Blocking, &scripts_install>("scripts_install", "id"),
    command<ExecClass::Blocking, &scripts_uninstall>("scripts_uninstall", "id"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::scripts
