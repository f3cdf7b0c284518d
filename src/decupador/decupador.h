#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <atomic>
#include <filesystem>

namespace zrt::decupador {

// `<data dir>/Decupador/cache`, created first (mode 0777); a failure to create it is ignored.
std::filesystem::path decupador_cache_dir();

// The running analyzers and the analysis cancel flag.
platform::ChildSet& analyzer_children();
std::atomic<bool>& cancel_flag();

// Sets the cancel flag, then kills every running analyzer.
void cancel_analysis();

Result<void> dc_cancel();

}  // namespace zrt::decupador
