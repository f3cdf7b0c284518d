/*
 * Installs, removes and reports the launcher's embedded scripts in the host programs found on this
 * computer. Control runs from an id through script_by_id to a table row, then script_targets
 * searches for hosts anew and pairs each destination with the text to write. Install, remove and
 * state all start from that same target list, so they agree on paths as long as the hosts found do
 * not change between calls. No record of past installs is kept: the files on disk are the only
 * state. The command bodies at the end wrap these functions for the command table.
 */
#include "scripts/scripts.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/ops.h"
#include "scripts/embedded.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zrt::scripts {

namespace {

Failure path_failure(const fs::path& path, const std::string& detail) {
    return fail(path_text(path) + ": " + detail);
}

// Writes one target, creating its folder first. The content reaches its final name only by the
// last move, so a failed write leaves an already installed script as it was.
Result<void> install_target(const ScriptTarget& target) {
    fs::path folder = target.path.parent_path();
    if (auto made = create_dirs(folder); !made) return path_failure(folder, made.error());
    // A unique name created afresh: a planted file or link at the sibling's place is never written through.
    fs::path sibling = ops::temp_sibling(target.path);
    auto tmp = write_unique_file(sibling, target.content);
    if (!tmp) return path_failure(sibling, tmp.error());
    // Moves what write_unique_file returned, not `sibling`, because that call settles which file
    // was really created.
    if (auto moved = move_into_place(*tmp, target.path); !moved) return path_failure(target.path, moved.error());
    return success();
}

std::string joined_hosts(const std::vector<ScriptTarget>& targets) {
    std::string out;
    for (const auto& t : targets) {
        if (!out.empty()) out += ", ";
        out += t.host;
    }
    return out;
}

}  // namespace

std::span<const ScriptDescriptor> script_table() {
    // Static because callers keep spans over this table and pointers into it after the call
    // returns.
    static const ScriptDescriptor table[] = {
        {
            .id = "ravorizirud",
            .name = "Ravorizirud",
            .version = "1.0.0",
            .ae_file = "Ravorizirud.jsx",
            .ae_text = after_effects_text(),
            .resolve_file = "Ravorizirud.lua",
            .resolve_text = resolve_text(),
        },
    };
    return table;
}

Result<const ScriptDescriptor*> script_by_id(std::string_view id) {
    // Iterates by reference: the returned address must be that of the table's row, not of a loop
    // copy.
    for (const auto& row : script_table())
        if (row.id == id) return &row;
    return fail("script desconhecido: " + std::string(id));
}

// The list may be empty, which install treats as an error and the state listing shows as no hosts.
std::vector<ScriptTarget> script_targets(const ScriptDescriptor& script) {
    std::vector<ScriptTarget> targets;
    if (script.ae_file) {
        for (const auto& ae : ops::find_after_effects({})) {
            fs::path panel(ae.panel_path);
            // The script goes beside the panel path, in its parent folder. Without a parent the
            // result would be a bare file name, resolved against the working directory.
            if (panel.empty() || !panel.has_parent_path()) continue;
            targets.push_back({ae.name, panel.parent_path() / *script.ae_file, "ae", script.ae_text});
        }
    }
    if (script.resolve_file && ops::find_resolve({}).found) {
        fs::path utility = ops::find_resolve_utility_dir();
        if (!utility.empty())
            targets.push_back({"DaVinci Resolve", utility / *script.resolve_file, "resolve", script.resolve_text});
    }
    return targets;
}

// Compares whole contents rather than version numbers, so a file edited by hand also counts as
// outdated.
std::string script_state(const fs::path& path, std::string_view text) {
    auto bytes = read_file(path);
    if (!bytes) return std::string(ops::state_missing);
    return std::string(*bytes == text ? ops::state_current : ops::state_outdated);
}

Json list_script_states() {
    Json list = Json::array();
    for (const auto& row : script_table()) {
        Json hosts = Json::array();
        for (const auto& t : script_targets(row)) {
            hosts.push_back(Json{{"host", t.host},
                                 {"kind", t.kind},
                                 {"state", script_state(t.path, t.content)},
                                 {"path", path_text(t.path)}});
        }
        list.push_back(Json{{"id", row.id}, {"name", row.name}, {"version", row.version}, {"hosts", std::move(hosts)}});
    }
    return list;
}

Result<std::string> script_install(std::string_view id) {
    auto row = ZRT_TRY(script_by_id(id));
    auto targets = script_targets(*row);
    if (targets.empty()) return fail("Nenhum After Effects nem DaVinci Resolve encontrado.");
    // Stops at the first failure, so later targets are not attempted.
    for (const auto& t : targets) ZRT_TRY(install_target(t));
    return std::string(row->name) + " instalado em " + joined_hosts(targets) +
           ". Se o programa estiver aberto, feche e abra de novo.";
}

Result<std::string> script_remove(std::string_view id) {
    auto row = ZRT_TRY(script_by_id(id));
    for (const auto& t : script_targets(*row)) {
        struct stat st;
        // A target that stat cannot reach is skipped, so removing a script that is not installed
        // still succeeds.
        if (::stat(t.path.c_str(), &st) != 0) continue;
        if (::unlink(t.path.c_str()) != 0) return path_failure(t.path, errno_text());
    }
    return std::string(row->name) + " removido.";
}

Result<Json> scripts_state() { return list_script_states(); }
Result<std::string> scripts_install(std::string id) { return script_install(id); }
Result<std::string> scripts_uninstall(std::string id) { return script_remove(id); }

std::span<const services::Command> rows() {
    using services::command;
    using services::ExecClass;
    static const services::Command commands[] = {
        command<ExecClass::Blocking, &scripts_state>("scripts_state"),
        command<ExecClass::Blocking, &scripts_install>("scripts_install", "id"),
        command<ExecClass::Blocking, &scripts_uninstall>("scripts_uninstall", "id"),
    };
    return commands;
}

}  // namespace zrt::scripts
