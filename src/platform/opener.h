#pragma once

#include "base/result.h"

#include <functional>
#include <string_view>

namespace zrt::platform {

// Hands a file, folder or address to the desktop's default handler (xdg-open, argument list,
// not waited for, reaped). Fails in Portuguese when the opener cannot start: "não foi possível
// abrir: " followed by why (a missing xdg-open is named with its package).
Result<void> open_with_desktop(std::string_view target);

#ifdef ZRT_TEST_HOOKS
// Replaces the desktop opener; an empty function restores it. Without one, a program whose
// $ZRT_TEST_OPENER_LOG names a file appends each target there (a JSON text a line) instead of opening it.
void set_opener_for_tests(std::function<Result<void>(std::string_view)> opener);
#endif

}  // namespace zrt::platform
