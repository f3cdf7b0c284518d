#pragma once

#include "fxkit/fxkit.h"
#include "main/json.h"
#include "main/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The effect studio's work with the tools' executables: clip information, parameter tables,
// previews, renders, and the user's presets.
namespace zrt::fxkit {

using Tool = ToolDescriptor;

// ---- Tool runs --------------------------------------------------------------------------------

// The tool's executable in its package, made runnable (0755, a failure ignored). Fails with
// "Baixe o <label> primeiro (botão Instalar)." without a package, or "pacote do <label> incompleto:
// falta o renderizador" when nothing is there.
Result<fs::path> fx_resolve_helper(const Tool& tool);

// `<tool folder>/work`, created first (a failure is ignored: the next write reports its own).
fs::path fx_work_dir(const Tool& tool);

// Runs the executable to its end and answers its whole standard output. Fails with the text of
// its first "error " line (before its exit status is looked at), else with "renderizador saiu com
// erro: <stderr>" for any end but exit 0, or "não consegui rodar o renderizador: <error>".
Result<std::string> fx_run_helper(const Tool& tool, const std::vector<std::string>& args);

// `info <path>` and `specs`: the one JSON value printed. Fails with the run's text or the JSON
// reader's.
Result<Json> fx_probe(const Tool& tool, const std::string& path);
Result<Json> fx_specs(const Tool& tool);

// Datamosh's clips on a command line: `a`, or `a --b <b> --overlap <overlap>` when `b` is given
// (also empty).
std::vector<std::string> dm_clip_args(const std::string& a, const std::optional<std::string>& b, std::int64_t overlap);

// ---- Renders ----------------------------------------------------------------------------------

using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

// The event the tool's renders report progress with ("zc-progress" and so on).
std::string fx_progress_event(const Tool& tool);

// Renders `inputs` to `out` in the one render slot, reporting every progress line; answers `out`.
// Fails with the executable's texts, "Já tem um render em andamento." while another render holds
// the slot, its last error line, "o renderizador parou sem terminar" or "Render cancelado.".
Result<std::string> fx_render(const Tool& tool, const std::vector<std::string>& inputs, const std::string& params,
                              const std::vector<std::string>& sets, const std::string& out, const std::string& format,
                              const ProgressFn& progress);

// ---- Previews ---------------------------------------------------------------------------------

// One frame of `inputs` as the Base64 text of the PNG the executable writes; previews of one tool
// run one after another. Fails with the run's texts or the system's text for the picture.
Result<std::string> fx_preview(const Tool& tool, const std::vector<std::string>& inputs, const std::string& params,
                               const std::vector<std::string>& sets, std::int64_t frame, std::int64_t maxw);

// ---- Presets ----------------------------------------------------------------------------------

struct PresetItem {
    std::string name;
    std::string json;
};

template <class J>
void to_json(J& j, const PresetItem& item) {
    j = J{{"name", item.name}, {"json", item.json}};
}

// `<tool folder>/presets`, created first (a failure is ignored).
fs::path fx_presets_dir(const Tool& tool);

// Every `<name>.json` that reads as text, sorted by its name in lower case. Never fails.
std::vector<PresetItem> fx_list_presets(const Tool& tool);

// Fails with "Arquivo não é um preset do <label>." unless the text is an object of the tool's
// `format`, then with "Preset de uma versão mais nova do <label>." unless its `version` is the integer 1.
Result<void> fx_check_preset(const Tool& tool, std::string_view json);

// Keeps Unicode letters and numbers and the six characters " -_().".
std::string keep_safe_chars(std::string_view text);

// The stored name: trimmed, filtered, 1 to 60 bytes; else "Nome de preset inválido (use letras,
// números, espaço, - e _).".
Result<std::string> fx_preset_name(std::string_view name);

// Checks the text, then writes it as `<stored name>.json` (through a temporary sibling).
Result<void> fx_save_preset(const Tool& tool, const std::string& name, const std::string& json);

// Removes `<stored name>.json`; fails with the name rule's text or the system's.
Result<void> fx_delete_preset(const Tool& tool, const std::string& name);

// Saves a chosen file as a preset under its `name` (else its file name) and answers the stored name.
Result<std::string> fx_import_preset(const Tool& tool, const fs::path& file);

// Writes the text, unchecked, to a path the user chose (through a temporary sibling).
Result<void> fx_export_preset(const fs::path& target, const std::string& json);

// ---- Command bodies: one instance per tool, so a row binds the tool directly ------------------

template <const Tool& T>
Result<Json> tool_specs() { return fx_specs(T); }

template <const Tool& T>
Result<Json> tool_probe(std::string path) { return fx_probe(T, path); }

template <const Tool& T>
Result<std::string> fx_preview_tool(std::string path, std::string params, std::vector<std::string> sets,
                                    std::int64_t frame, std::int64_t maxw) {
    return fx_preview(T, {path}, params, sets, frame, maxw);
}

Result<std::string> dm_preview_tool(std::string a, std::optional<std::string> b, std::string params,
                                    std::vector<std::string> sets, std::int64_t frame, std::int64_t overlap,
                                    std::int64_t maxw);

template <const Tool& T>
Result<std::vector<PresetItem>> tool_presets() { return fx_list_presets(T); }

template <const Tool& T>
Result<void> tool_preset_save(std::string name, std::string json) { return fx_save_preset(T, name, json); }

template <const Tool& T>
Result<void> tool_preset_delete(std::string name) { return fx_delete_preset(T, name); }

}  // namespace zrt::fxkit
