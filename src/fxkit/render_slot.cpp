#include "fxkit/fxkit.h"

#include "platform/paths.h"

#include <filesystem>

namespace zrt::fxkit {

platform::ChildSlot& render_slot() {
    static platform::ChildSlot slot;
    return slot;
}

void fx_cancel_render() { render_slot().kill(); }

Result<void> fx_open_folder(const std::string& path) {
    // Checked before the folder is derived from it: "/tmp/x\ny" must not open /tmp.
    ZRT_TRY(check_local_path(path));
    std::filesystem::path p(path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec) || !p.has_parent_path()) return open_path(path);
    return open_path(p.parent_path().string());
}

Result<void> dm_cancel() {
    fx_cancel_render();
    return success();
}

Result<void> dm_open_folder(std::string path) { return fx_open_folder(path); }

}  // namespace zrt::fxkit
