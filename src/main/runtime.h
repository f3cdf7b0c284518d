#pragma once

#include "base/json.h"
#include "base/result.h"

#include <functional>

namespace zrt::main {

// Runs `task` on the fixed worker pool (the commands' tasks and the runtime-class bodies).
void spawn_task(std::function<void()> task);

// Runs `task` on the elastic blocking pool: a thread per running call, idle threads reused.
void spawn_blocking(std::function<void()> task);

// Runs a command body on the blocking pool, then hands its result to `then` on that thread.
// The calling worker is free at once. A body that throws ends with "tarefa interrompida".
void run_blocking(std::function<Result<Json>()> body, std::function<void(Result<Json>)> then);

// Runs `body`, turning anything it throws into "tarefa interrompida".
Result<Json> run_guarded(const std::function<Result<Json>()>& body);

}  // namespace zrt::main
