#pragma once

#include "main/app_context.h"
#include "base/json.h"
#include "base/result.h"

#include <optional>

namespace zrt {

// The updater's endpoints and key, as the application configuration gives them.
UpdaterSettings updater_settings();

// {version, current, notes} when the feed offers a newer launcher, else null.
// Fails with "não consegui verificar atualizações: <reason>", or the updater's own text when it
// cannot be set up.
Result<Json> launcher_update_check();

// Checks again, stops a running effect render, downloads the archive with progress events,
// verifies and installs it, and restarts the program: on success it does not return.
// Fails with the updater's text (set-up, check), "O ZyrnTools já está na versão mais nova." or
// "a atualização falhou: <reason>".
Result<void> launcher_update_install();

#ifdef ZRT_TEST_HOOKS
// Makes `updater_settings` answer `settings` (nullopt restores the configured ones).
void set_updater_settings_for_tests(std::optional<UpdaterSettings> settings);
#endif

}  // namespace zrt
