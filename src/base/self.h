#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zrt {

// The running program's executable, through /proc/self/exe. Fails with the system's error text;
// the path may end in " (deleted)" when the file was replaced since the start.
Result<std::filesystem::path> own_executable_path();

// The running program's arguments, its own name first, through /proc/self/cmdline (empty when
// unreadable).
std::vector<std::string> own_command_line();

}  // namespace zrt
