#include "stabilizer/stabilizer.h"

namespace zrt::stabilizer {

platform::JobFamily<platform::ChildSlot>& stabilizer_jobs() {
    static platform::JobFamily<platform::ChildSlot> jobs;
    return jobs;
}

Result<void> sz_cancel() {
    stabilizer_jobs().cancel();
    return success();
}

}  // namespace zrt::stabilizer
