#pragma once

#include <functional>

namespace zrt::shell {

// Runs `job` on the main loop, after every job posted before it, whichever thread posted them.
// Command answers and events share this one queue, so a call's last event reaches the page
// before its answer. Callable from any thread, the main thread included (never runs inline).
void post_to_main(std::function<void()> job);

}  // namespace zrt::shell
