/*
 * Holds the program's single render slot, where fx_render registers its child process; a cancel
 * kills whatever that slot holds.
 */
#include "fxkit/fxkit.h"

#include "platform/paths.h"

#include <filesystem>

namespace zrt::fxkit {

platform::ChildSlot& render_slot() {
    static platform::ChildSlot slot;
    return slot;
}

void fx_cancel_render() { render_slot().kill(); }

Result<void> dm_cancel() {
    fx_cancel_render();
    return success();
}

Result<void> dm_open_folder(std::string path) { return platform::open_folder(path); }

}  // namespace zrt::fxkit
