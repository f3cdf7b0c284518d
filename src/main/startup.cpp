/*
 * Handles the arguments of an elevated run and the start-up access to the cache folder. The
 * position from find_elevated_switch goes to elevated_op_arg, whose result therefore begins with
 * the switch itself.
 */
#include "main/startup.h"

#include "decupador/decupador.h"

namespace zrt::main {

std::optional<size_t> find_elevated_switch(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == platform::elevated_op_switch) return i;
    return std::nullopt;
}

std::vector<std::string> elevated_op_arg(const std::vector<std::string>& args, size_t position) {
    // Without this check, a position past the end would make an invalid iterator.
    if (position >= args.size()) return {};
    return {args.begin() + static_cast<std::ptrdiff_t>(position), args.end()};
}

void setup_app(LocalFileScope& scope) {
    auto dir = decupador::decupador_cache_dir();
    (void)scope.allow_directory(dir, true);
}

}  // namespace zrt::main
