#pragma once

#include "base/json.h"
#include "base/result.h"
#include "services/command.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// The launcher's own commands: its updates, the maker's pages and the product catalogue.
namespace zrt::launcher {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of the two-line minisign public-key block
};

// The updater's endpoints and key, as the build configures them.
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

// The launcher's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::launcher
