#pragma once

#include "main/app_context.h"
#include "base/result.h"
#include "main/startup.h"

#include <functional>

namespace zrt::shell {

// Builds the window from the configuration, calls `setup` with the local-file scope before the
// event loop runs, then runs the loop until the window closes. Fails with the shell's error text.
Result<void> run_application(const main::AppContext& context, const std::function<void(main::LocalFileScope&)>& setup);

}  // namespace zrt::shell
