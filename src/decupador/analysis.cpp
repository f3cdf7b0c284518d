#include "decupador/decupador.h"

#include "platform/paths.h"
#include "base/files.h"

namespace zrt::decupador {

std::filesystem::path decupador_cache_dir() {
    auto dir = data_dir() / "Decupador" / "cache";
    (void)create_dirs(dir);
    return dir;
}

platform::JobFamily<platform::ChildSet>& analysis_jobs() {
    static platform::JobFamily<platform::ChildSet> jobs;
    return jobs;
}

Result<void> dc_cancel() {
    analysis_jobs().cancel();
    return success();
}

}  // namespace zrt::decupador
