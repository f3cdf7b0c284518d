#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <atomic>

namespace zrt::stabilizer {

// The running stabilizer child and the flag that tells a running job it was cancelled.
platform::ChildSlot& stabilizer_slot();
std::atomic<bool>& cancel_flag();

// Sets the cancel flag, then kills the running stabilizer child, if any.
void cancel_stabilizer();

Result<void> sz_cancel();

}  // namespace zrt::stabilizer
