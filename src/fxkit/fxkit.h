#pragma once

#include "main/result.h"
#include "platform/process.h"

#include <string>

namespace zrt::fxkit {

// The one render child shared by the five effect tools: a render started while another runs is refused.
platform::ChildSlot& render_slot();

// Kills the running effect render, if any; neither waits for it nor empties the slot.
void fx_cancel_render();

// Opens `path` when it is a folder, else the folder that holds it. Fails with the opener's error text.
Result<void> fx_open_folder(const std::string& path);

// Command bodies.
Result<void> dm_cancel();
Result<void> dm_open_folder(std::string path);

}  // namespace zrt::fxkit
