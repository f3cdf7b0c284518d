#include "decupador/decupador.h"

#include "platform/paths.h"
#include "base/files.h"

namespace zrt::decupador {

std::filesystem::path decupador_cache_dir() {
    auto dir = data_dir() / "Decupador" / "cache";
    (void)platform::create_dirs(dir);
    return dir;
}

platform::ChildSet& analyzer_children() {
    static platform::ChildSet children;
    return children;
}

std::atomic<bool>& cancel_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void cancel_analysis() {
    cancel_flag() = true;
    analyzer_children().kill_all();
}

Result<void> dc_cancel() {
    cancel_analysis();
    return success();
}

}  // namespace zrt::decupador
