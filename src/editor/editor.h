#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <atomic>
#include <string>

namespace zrt::editor {

// The running editor child and the flag that also stops a running model download.
platform::ChildSlot& editor_slot();
std::atomic<bool>& cancel_flag();

// Sets the cancel flag, then kills the running editor child, if any.
void cancel_editor();

Result<void> ed_cancel();
Result<void> ed_open_folder(std::string path);

}  // namespace zrt::editor
