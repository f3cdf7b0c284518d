#include "stabilizer/stabilizer.h"

namespace zrt::stabilizer {

platform::ChildSlot& stabilizer_slot() {
    static platform::ChildSlot slot;
    return slot;
}

std::atomic<bool>& cancel_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void cancel_stabilizer() {
    cancel_flag() = true;
    stabilizer_slot().kill();
}

Result<void> sz_cancel() {
    cancel_stabilizer();
    return success();
}

}  // namespace zrt::stabilizer
