/*
 * Holds the one job family whose cancel flag the model download polls, and the commands that act
 * on it.
 */
#include "editor/editor.h"

#include "platform/paths.h"

namespace zrt::editor {

platform::JobFamily<platform::ChildSlot>& editor_jobs() {
    static platform::JobFamily<platform::ChildSlot> jobs;
    return jobs;
}

Result<void> ed_cancel() {
    editor_jobs().cancel();
    return success();
}

Result<void> ed_open_folder(std::string path) { return open_path(path); }

}  // namespace zrt::editor
