#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The editor's commands that reach the window: progress goes out as events, and the media and
// project choices go through the dialog service.
namespace zrt::editor {

Result<Json> ed_state();
Result<Json> ed_load(std::string path);
// Restores or cuts again a range of one source; a negative source is "fonte não encontrada".
Result<Json> ed_restore(std::string path, std::int64_t source, double t0, double t1, bool on);
Result<std::string> ed_model_download(std::string id);
Result<std::string> ed_edit(std::string name, std::vector<std::string> files, std::string profile, double target,
                            std::string goal, std::string whisper, bool llm, bool cpu);
Result<std::string> ed_render(std::string path, std::string out, std::string captions, std::string sfx, bool color);
Result<std::string> ed_pack(std::string path, std::string captions, std::string sfx, bool color);

// The chosen videos and audios (an empty list when cancelled) and the chosen project (or none).
Result<std::vector<std::string>> ed_pick_media();
Result<std::optional<std::string>> ed_pick_project();

}  // namespace zrt::editor
