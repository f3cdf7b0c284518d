/*
 * Opens a target with the desktop's own handler by starting `xdg-open`, and turns a failed start
 * into a message for the user. In test builds an installed function, or else a log file, takes its
 * place.
 */
#include "platform/opener.h"

#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace zrt::platform {

namespace {
#ifdef ZRT_TEST_HOOKS
std::function<Result<void>(std::string_view)>& test_opener() {
    static std::function<Result<void>(std::string_view)> opener;
    return opener;
}
#endif
}  // namespace

Result<void> open_with_desktop(std::string_view target) {
#ifdef ZRT_TEST_HOOKS
    if (auto& opener = test_opener()) return opener(target);
    // A running test program records what it would open, one JSON text a line, and opens nothing.
    if (const char* log = std::getenv("ZRT_TEST_OPENER_LOG"); log && *log) {
        std::ofstream(log, std::ios::app) << Json(std::string(target)).dump() << "\n";
        return success();
    }
#endif
    auto started = spawn_detached("xdg-open", {std::string(target)});
    if (started) return started;
    // The error is recognised by its text, so this works only while `spawn_detached` reports
    // exactly the system's description of ENOENT.
    if (started.error() == std::strerror(ENOENT))
        return fail("não foi possível abrir: o xdg-open não foi encontrado (instale o pacote xdg-utils)");
    return fail("não foi possível abrir: " + started.error());
}

#ifdef ZRT_TEST_HOOKS
// Passing an empty function removes the replacement again.
void set_opener_for_tests(std::function<Result<void>(std::string_view)> opener) { test_opener() = std::move(opener); }
#endif

}  // namespace zrt::platform
