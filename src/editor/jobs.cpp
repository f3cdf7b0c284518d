#include "editor/editor.h"

#include "platform/paths.h"

namespace zrt::editor {

platform::ChildSlot& editor_slot() {
    static platform::ChildSlot slot;
    return slot;
}

std::atomic<bool>& cancel_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void cancel_editor() {
    cancel_flag() = true;
    editor_slot().kill();
}

Result<void> ed_cancel() {
    cancel_editor();
    return success();
}

Result<void> ed_open_folder(std::string path) { return open_path(path); }

}  // namespace zrt::editor
