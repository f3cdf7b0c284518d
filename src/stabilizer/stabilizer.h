#pragma once

#include "base/result.h"
#include "platform/process.h"

namespace zrt::stabilizer {

// The running stabilizer child and the flag that tells a running job it was cancelled.
platform::JobFamily<platform::ChildSlot>& stabilizer_jobs();

Result<void> sz_cancel();

}  // namespace zrt::stabilizer
