#pragma once

// Shared by the logger's own files only.

#include "platform/tool_output.h"

namespace zrt::decupador {

// The analyzer has no done line, and a progress line reports only with two numbers among its words.
inline constexpr platform::LineGrammar analyzer_grammar{.progress_needs_both = true,
                                                        .progress_skips_words = true,
                                                        .error_kept = platform::ErrorKept::Last,
                                                        .done_prefix = ""};

}  // namespace zrt::decupador
