#pragma once

#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "products/products.h"
#include "services/command.h"
#include "services/tool_run.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrt::fxkit {

namespace fs = std::filesystem;

// ---- Tool catalogue ---------------------------------------------------------------------------

// `<data dir>/<product name>` (the id itself for an id not in the catalogue): pure path
// arithmetic, nothing is created or tested.
fs::path locate_tool_dir(std::string_view product_id);

// The tool's payload folder: its newest download, else the folder its variable names, else nothing.
std::optional<fs::path> fx_payload_dir(const products::Product& tool);

// ---- Renders ----------------------------------------------------------------------------------

// The one render child shared by the five effect tools: a render started while another runs is refused.
platform::ChildSlot& render_slot();

// Kills the running effect render, if any; neither waits for it nor empties the slot.
void fx_cancel_render();

// ---- Tool runs: clip information and parameter tables ----------------------------------------

// What the effect tools answer for each way a run of their executable fails.
services::ToolTexts fx_texts(const products::Product& tool);

// The tool's executable in its package, made runnable (0755, a failure ignored). Fails with
// "Baixe o <label> primeiro (botão Instalar)." without a package, or "pacote do <label> incompleto:
// falta o renderizador" when nothing is there.
Result<fs::path> fx_resolve_helper(const products::Product& tool);

// `<tool folder>/work`, created first (a failure is ignored: the next write reports its own).
fs::path fx_work_dir(const products::Product& tool);

// Runs the executable to its end and answers its whole standard output. Fails with the text of
// its first "error " line (before its exit status is looked at), else with "renderizador saiu com
// erro: <stderr>" for any end but exit 0, or "não consegui rodar o renderizador: <error>".
Result<std::string> fx_run_helper(const products::Product& tool, const std::vector<std::string>& args);

// `info <path>` and `specs`: the one JSON value printed. Fails with the run's text or the JSON
// reader's.
Result<Json> fx_probe(const products::Product& tool, const std::string& path);
Result<Json> fx_specs(const products::Product& tool);

// Datamosh's clips on a command line: `a`, or `a --b <b> --overlap <overlap>` when `b` is given
// (also empty).
std::vector<std::string> dm_clip_args(const std::string& a, const std::optional<std::string>& b, std::int64_t overlap);

// ---- Renders ----------------------------------------------------------------------------------

using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

// The event the tool's renders report progress with ("zc-progress" and so on).
std::string fx_progress_event(const products::Product& tool);

// Renders `inputs` to `out` in the one render slot, reporting every progress line; answers `out`.
// Fails with the executable's texts, "Já tem um render em andamento." while another render holds
// the slot, its last error line, "o renderizador parou sem terminar" or "Render cancelado.".
Result<std::string> fx_render(const products::Product& tool, const std::vector<std::string>& inputs, const std::string& params,
                              const std::vector<std::string>& sets, const std::string& out, const std::string& format,
                              const ProgressFn& progress);

// ---- Previews ---------------------------------------------------------------------------------

// One frame of `inputs` as the Base64 text of the PNG the executable writes; previews of one tool
// run one after another. Fails with the run's texts or the system's text for the picture.
Result<std::string> fx_preview(const products::Product& tool, const std::vector<std::string>& inputs, const std::string& params,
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
fs::path fx_presets_dir(const products::Product& tool);

// Every `<name>.json` that reads as text, sorted by its name in lower case. Never fails.
std::vector<PresetItem> fx_list_presets(const products::Product& tool);

// Fails with "Arquivo não é um preset do <label>." unless the text is an object of the tool's
// `format`, then with "Preset de uma versão mais nova do <label>." unless its `version` is the integer 1.
Result<void> fx_check_preset(const products::Product& tool, std::string_view json);

// Keeps Unicode letters and numbers and the six characters " -_().".
std::string keep_safe_chars(std::string_view text);

// The stored name: trimmed, filtered, 1 to 60 bytes; else "Nome de preset inválido (use letras,
// números, espaço, - e _).".
Result<std::string> fx_preset_name(std::string_view name);

// Checks the text, then writes it as `<stored name>.json` (through a temporary sibling).
Result<void> fx_save_preset(const products::Product& tool, const std::string& name, const std::string& json);

// Removes `<stored name>.json`; fails with the name rule's text or the system's.
Result<void> fx_delete_preset(const products::Product& tool, const std::string& name);

// Saves a chosen file as a preset under its `name` (else its file name) and answers the stored name.
Result<std::string> fx_import_preset(const products::Product& tool, const fs::path& file);

// Writes the text, unchecked, to a path the user chose (through a temporary sibling).
Result<void> fx_export_preset(const fs::path& target, const std::string& json);

// ---- Command bodies ---------------------------------------------------------------------------

// The five effect studios' rows of the command table, with the rows their screens share.
std::span<const services::Command> rows();

Result<void> dm_cancel();
Result<void> dm_open_folder(std::string path);

// The command bodies of the effect tools' families, one instance per product, so a table row binds
// the product directly: `&tool_specs<products::datamosh>`.
template <const products::Product& P>
Result<Json> tool_specs() { return fx_specs(P); }

template <const products::Product& P>
Result<Json> tool_probe(std::string path) { return fx_probe(P, path); }

template <const products::Product& P>
Result<std::string> fx_preview_tool(std::string path, std::string params, std::vector<std::string> sets,
                                    std::int64_t frame, std::int64_t maxw) {
    return fx_preview(P, {path}, params, sets, frame, maxw);
}

Result<std::string> dm_preview_tool(std::string a, std::optional<std::string> b, std::string params,
                                    std::vector<std::string> sets, std::int64_t frame, std::int64_t overlap,
                                    std::int64_t maxw);

template <const products::Product& P>
Result<std::vector<PresetItem>> tool_presets() { return fx_list_presets(P); }

template <const products::Product& P>
Result<void> tool_preset_save(std::string name, std::string json) { return fx_save_preset(P, name, json); }

template <const products::Product& P>
Result<void> tool_preset_delete(std::string name) { return fx_delete_preset(P, name); }

}  // namespace zrt::fxkit
