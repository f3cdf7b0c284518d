#pragma once

#include "stabilizer/stabilizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The stabilizer's commands that reach the window: measuring, renders, batches and the test report
// through events, and the clip and output choices go through the dialog service.
namespace zrt::stabilizer {

Result<std::string> sz_plan(std::string path, std::int64_t from, std::int64_t to, std::string params);
Result<std::vector<std::string>> sz_render(std::string path, std::int64_t from, std::int64_t to, std::string params,
                                           std::string out);
// Answers null once the loop has ended; each job that ran sent `sz-batch-job`.
Result<void> sz_render_batch(JobList jobs, std::string params);
// The test in stabilization_test_dir(), reporting `sz-test-progress`.
Result<Json> sz_test(std::string path, std::int64_t from, std::int64_t to, std::string params);

Result<std::optional<std::string>> sz_pick_video();
Result<std::optional<std::string>> sz_pick_output(std::string suggested);

}  // namespace zrt::stabilizer
