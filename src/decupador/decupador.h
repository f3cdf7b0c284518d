#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>

namespace zrt::decupador {

// `<data dir>/Decupador/cache`, created first (mode 0777); a failure to create it is ignored.
std::filesystem::path decupador_cache_dir();

// The running analyzers and the analysis cancel flag.
platform::JobFamily<platform::ChildSet>& analysis_jobs();

Result<void> dc_cancel();

}  // namespace zrt::decupador
