#pragma once

#include "editor/editor.h"
#include "services/tool_run.h"

#include <string_view>

// Shared by the editor's own files only.
namespace zrt::editor {

const EditorModel* find_model(std::string_view id);

// True for an existing regular file (a link to one included).
bool is_regular(const fs::path& path);

// What the editor answers for each way a run of its engine fails.
services::ToolTexts engine_texts();

// True while a download of the model runs.
bool model_download_running(std::string_view id);

}  // namespace zrt::editor
