/*
 * Runs this same program again through pkexec for one job file, waits for it, and sorts the
 * outcome into refused or ran. Test builds can replace both the launcher and the executable
 * through one shared record, where an empty path means the real one.
 */
#include "platform/elevator.h"

#include "base/self.h"
#include "platform/process.h"

#include <cerrno>
#include <cstring>

namespace zrt::platform {

namespace {

constexpr const char* pkexec_path = "/usr/bin/pkexec";
// pkexec's own statuses: the prompt was dismissed, or authorisation was not obtained.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_not_authorized = 127;

#ifdef ZRT_TEST_HOOKS
struct TestElevator {
    fs::path launcher;
    fs::path executable;
};
TestElevator& test_elevator() {
    static TestElevator elevator;
    return elevator;
}
#endif

}  // namespace

Result<fs::path> own_executable() {
#ifdef ZRT_TEST_HOOKS
    if (!test_elevator().executable.empty()) return test_elevator().executable;
#endif
    return own_executable_path();
}

Result<Elevation> run_elevated_self(const fs::path& job_file) {
    auto executable = ZRT_TRY(own_executable());
    fs::path launcher = pkexec_path;
#ifdef ZRT_TEST_HOOKS
    if (!test_elevator().launcher.empty()) launcher = test_elevator().launcher;
#endif
    auto run = ZRT_TRY(run_captured(launcher, {executable.string(), std::string(elevated_op_switch), job_file.string()}));
    const auto& status = run.status;
    // Only a normal exit with 126 or 127 is a refusal. Any other code, or an end by signal, counts
    // as Ran, so the caller must look elsewhere for success. The codes 0 to 4 of elevated_op_main
    // stay clear of these two.
    if (status.exited && (status.code == pkexec_dismissed || status.code == pkexec_not_authorized))
        return Elevation::Refused;
    return Elevation::Ran;
}

#ifdef ZRT_TEST_HOOKS
void set_elevator_for_tests(fs::path launcher, fs::path executable) {
    test_elevator() = {std::move(launcher), std::move(executable)};
}
#endif

}  // namespace zrt::platform
