#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace zrt::platform {

namespace fs = std::filesystem;

// The switch that makes the program run one elevated file-operation job instead of its window.
inline constexpr std::string_view elevated_op_switch = "--elevated-op";

enum class Elevation {
    Ran,      // the elevated program ran (its own result file tells how it went)
    Refused,  // the user dismissed the administrator prompt or was not authorised
};

// The absolute path of the running program; fails with the system's error text.
Result<fs::path> own_executable();

// Runs `<own executable> --elevated-op <job file>` with administrator rights through pkexec
// (an argument list, no shell) and waits for it. Fails with the system's error text when the
// elevator cannot be started.
Result<Elevation> run_elevated_self(const fs::path& job_file);

#ifdef ZRT_TEST_HOOKS
// Replaces pkexec with `launcher` (run as `launcher <executable> --elevated-op <job>`) and the
// running program with `executable`; empty paths restore the real ones.
void set_elevator_for_tests(fs::path launcher, fs::path executable);
#endif

}  // namespace zrt::platform
