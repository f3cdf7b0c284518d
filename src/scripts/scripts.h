#pragma once

#include "base/json.h"
#include "base/result.h"
#include "services/command.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::scripts {

namespace fs = std::filesystem;

// One script the launcher carries, in its After Effects and Resolve forms.
struct ScriptDescriptor {
    std::string_view id;
    std::string_view name;
    std::string_view version;
    std::optional<std::string_view> ae_file;  // absent: no After Effects form
    std::string_view ae_text;
    std::optional<std::string_view> resolve_file;  // absent: no Resolve form
    std::string_view resolve_text;
};

// One place where a script is or would be installed.
struct ScriptTarget {
    std::string host;  // an After Effects installation's name, or "DaVinci Resolve"
    fs::path path;
    std::string kind;  // "ae" or "resolve"
    std::string_view content;
};

std::span<const ScriptDescriptor> script_table();

// The row with exactly this id; fails with "script desconhecido: <id>".
Result<const ScriptDescriptor*> script_by_id(std::string_view id);

// Where the script goes on this computer: the ScriptUI Panels folder of every After Effects
// installation that has one, then Resolve's Utility folder when Resolve is installed.
std::vector<ScriptTarget> script_targets(const ScriptDescriptor& script);

// "atualizado" when the file holds exactly `text`, "ausente" when it cannot be read, else
// "desatualizado".
std::string script_state(const fs::path& path, std::string_view text);

// Every script with the state of each of its targets.
Json list_script_states();

// Writes every target through a temporary sibling and a rename. Fails with "script desconhecido:
// <id>", "Nenhum After Effects nem DaVinci Resolve encontrado." or "<path>: <system error>";
// targets written before a failure stay written.
Result<std::string> script_install(std::string_view id);

// Deletes every installed target. Fails with "script desconhecido: <id>" or "<path>: <system
// error>"; targets removed before a failure stay removed.
Result<std::string> script_remove(std::string_view id);

// Command bodies.
Result<Json> scripts_state();
Result<std::string> scripts_install(std::string id);
Result<std::string> scripts_uninstall(std::string id);

// The organizing script's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::scripts
