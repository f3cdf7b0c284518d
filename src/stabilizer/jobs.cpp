/*
 * Keeps one process-wide job family and one set of file locks, built on first use, so runs started
 * anywhere share the same cancel flag.
 */
#include "stabilizer/stabilizer.h"

#include "stabilizer/internal.h"

namespace zrt::stabilizer {

platform::JobFamily<platform::ChildSet>& stabilizer_jobs() {
    static platform::JobFamily<platform::ChildSet> jobs;
    return jobs;
}

WorkFiles& work_files() {
    static WorkFiles files;
    return files;
}

void cancel_stabilizer() { stabilizer_jobs().cancel(); }

Result<void> sz_cancel() {
    cancel_stabilizer();
    return success();
}

}  // namespace zrt::stabilizer
