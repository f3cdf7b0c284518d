#pragma once

#include "fxkit/fxkit.h"
#include "services/events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The effect studio's commands that reach the window: renders report progress as events, and the
// clip, output and preset-file choices go through the dialog service.
namespace zrt::fxkit {

template <const products::Product& P>
Result<std::string> fx_render_tool(std::string path, std::string params, std::vector<std::string> sets,
                                   std::string out, std::string format) {
    return fx_render(P, {path}, params, sets, out, format, services::progress_events(fx_progress_event(P)));
}

Result<std::string> dm_render_job(std::string a, std::optional<std::string> b, std::string params,
                                  std::vector<std::string> sets, std::string out, std::string format,
                                  std::int64_t overlap);

// The clip picker and the output picker of every studio screen: the chosen path, or none.
Result<std::optional<std::string>> dm_pick_video();
Result<std::optional<std::string>> dm_pick_output(std::string suggested, std::string format);

// The tool's import dialog, then the import: the stored name, none when cancelled, or the
// import's failure text.
Result<std::optional<std::string>> fx_import_preset_dialog(const products::Product& tool);

template <const products::Product& P>
Result<std::optional<std::string>> tool_preset_import() { return fx_import_preset_dialog(P); }

// The export dialog, then the unchecked write: true when written, false when cancelled.
Result<bool> dm_preset_export(std::string name, std::string json);

}  // namespace zrt::fxkit
