#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <string>

namespace zrt::editor {

// The running editor child and the flag that also stops a running model download.
platform::JobFamily<platform::ChildSlot>& editor_jobs();

Result<void> ed_cancel();
Result<void> ed_open_folder(std::string path);

}  // namespace zrt::editor
