// The elevated side's job file: the text as `--elevated-op` reads it (UTF-8 only), the job reader,
// then every path check that runs before anything is applied. Nothing is ever applied here. A job
// that reads is also written again and must read back as itself.

#include "base/text.h"
#include "fuzz_support.h"
#include "ops/internal.h"

using namespace zrt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::as_text(data, size);
    if (!is_valid_utf8(text)) return 0;
    auto job = ops::parse_job(text);
    if (!job) return 0;
    (void)ops::check_job_paths(job->ops);
    auto written = ops::job_text(*job);
    fuzz::require(written.ok(), "a job that was read cannot be written");
    auto again = ops::parse_job(*written);
    fuzz::require(again && *again == *job, "a written job does not read back as itself");
    return 0;
}
