#pragma once

#include "fxkit/fxkit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The effect studio's commands that reach the window: renders report progress as events, and the
// clip, output and preset-file choices go through the dialog service.
namespace zrt::studio {

// Sends each report as the event `name` with [done, total]; a failure to send is ignored.
fxkit::ProgressFn progress_events(std::string name);

template <const products::Product& P>
Result<std::string> fx_render_tool(std::string path, std::string params, std::vector<std::string> sets,
                                   std::string out, std::string format) {
    return fxkit::fx_render(P, {path}, params, sets, out, format, progress_events(fxkit::fx_progress_event(P)));
}

Result<std::string> dm_render_job(std::string a, std::optional<std::string> b, std::string params,
                                  std::vector<std::string> sets, std::string out, std::string format,
                                  std::int64_t overlap);

// A chosen path as the page gets it: bytes of a file name that are not UTF-8 become U+FFFD.
std::optional<std::string> path_as_text(std::optional<std::string> path);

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

}  // namespace zrt::studio
