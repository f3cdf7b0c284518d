#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The footage logger's commands that reach the window: the analysis reports its clips as events,
// and the clip, folder and export choices go through the dialog service.
namespace zrt::decupador {

// Answers null once every worker has ended and `dc-finished` was sent.
Result<void> dc_analyze(std::vector<std::string> paths, std::int64_t every, std::uint64_t jobs);

// The chosen clips (empty when cancelled).
Result<std::vector<std::string>> dc_pick_files();

// {root, files} for the chosen folder, or null when cancelled.
Result<Json> dc_pick_folder();

// The save dialog, then the export written whole: the saved path, none when cancelled, or "não
// consegui gravar: <reason>".
Result<std::optional<std::string>> dc_save(std::string content, std::string name, std::string ext, std::string label);

}  // namespace zrt::decupador
