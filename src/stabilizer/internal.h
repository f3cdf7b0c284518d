#pragma once

#include "platform/tool_output.h"

#include <mutex>
#include <shared_mutex>

namespace zrt::stabilizer {

// The work folder's files are shared by the screen's runs and a batch. A run holds `params` from
// writing `params.json` until its executable has ended, and `plan` (shared to read, alone to write)
// while its executable uses `plan.json`; a preview holds the lock of its picture file from deleting
// it until it has been read. Taken in this order: params, plan, picture.
struct WorkFiles {
    std::mutex params;
    std::shared_mutex plan;
    std::mutex original_picture;
    std::mutex stabilized_picture;
};

WorkFiles& work_files();

// How the stabilizer's renderer reports: a progress line counts only with two numbers among its
// words, and it has no done line.
inline constexpr platform::LineGrammar szrender_grammar{
    .progress_prefix = "progress ",
    .progress_needs_both = true,
    .progress_skips_words = true,
    .error_kept = platform::ErrorKept::Last,
    .done_prefix = "",
};

}  // namespace zrt::stabilizer
