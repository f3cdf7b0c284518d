/*
 * Runs the program in one of two ways. If the arguments carry the elevated switch, the process
 * performs that one operation and exits with its status, without building a configuration or
 * opening a window. Otherwise it builds the configuration on a helper thread and passes it to the
 * shell, which returns once the window has closed. A configuration or a shell that fails to start
 * ends the process with the same failure status.
 */
#include "main/app_context.h"
#include "main/startup.h"
#include "ops/ops.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr size_t context_stack_size = 8 * 1024 * 1024;
constexpr int startup_failure_status = 101;

struct ContextJob {
    std::optional<zrt::Result<zrt::main::AppContext>> result;
};

// Builds the configuration on a thread of its own with an 8 MiB stack and takes its result.
zrt::main::AppContext build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    ContextJob job;
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "app-context");
            auto* job = static_cast<ContextJob*>(p);
            // An exception leaving a thread's start function would terminate the process.
            // Swallowed here, it leaves `result` empty, which the check after the join reports
            // without a detail.
            try {
                job->result.emplace(zrt::main::build_app_context());
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(startup_failure_status);
    }
    // `job` lives in this stack frame and is written by the other thread, so it may be read only
    // after the join.
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        std::string detail = job.result ? ": " + job.result->error() : "";
        std::fprintf(stderr, "a configuração gerada falhou durante sua criação%s\n", detail.c_str());
        std::exit(startup_failure_status);
    }
    return std::move(**job.result);
}

int app_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (auto at = zrt::main::find_elevated_switch(args)) return zrt::ops::elevated_op_main(zrt::main::elevated_op_arg(args, *at + 1));

    zrt::main::AppContext context = build_context_on_thread();
    auto run = zrt::shell::run_application(context, [](zrt::main::LocalFileScope& scope) { zrt::main::setup_app(scope); });
    if (!run) {
        std::fprintf(stderr, "erro ao iniciar o ZyrnTools: %s\n", run.error().c_str());
        return startup_failure_status;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return app_main(argc, argv); }
