/*
 * Adapts calls from the window to the stabilizer's work functions and turns their callbacks into
 * window events. A measurement or render reports progress under one event name, while batches and
 * tests emit small JSON arrays that carry an extra index or phase. Results and errors pass back
 * unchanged, except that a batch answers success and leaves its failures to the events. The table
 * at the end ties command names to these functions and to the ones that need no adapter.
 */
#include "stabilizer/commands.h"

#include "account/plugins.h"
#include "services/dialogs.h"
#include "services/events.h"

namespace zrt::stabilizer {

Result<std::string> sz_plan(std::string path, std::int64_t from, std::int64_t to, std::string params) {
    return measure_plan(path, from, to, params, services::progress_events("sz-progress"));
}

Result<std::vector<std::string>> sz_render(std::string path, std::int64_t from, std::int64_t to, std::string params,
                                           std::string out) {
    // The `true` makes the render follow the plan.json in the work folder, so a measurement must
    // have written one beforehand.
    return render_stabilized(path, from, to, params, out, true, services::progress_events("sz-progress"));
}

Result<void> sz_render_batch(JobList jobs, std::string params) {
    // A job that fails does not fail the command: its error travels in that job's event and the
    // loop goes on.
    render_batch(
        jobs.jobs, params,
        [](std::int64_t index, std::int64_t done, std::int64_t total) {
            (void)services::emit_event("sz-batch-progress", Json::array({index, done, total}));
        },
        [](const BatchJobResult& result) { (void)services::emit_event("sz-batch-job", Json(result)); });
    return success();
}

Result<Json> sz_test(std::string path, std::int64_t from, std::int64_t to, std::string params) {
    // Phase 0 counts the measurement and phase 1 the test video; a test that re-solves its plan
    // sends nothing for phase 0.
    return run_stabilization_test(path, from, to, params, stabilization_test_dir(),
                                  [](std::int64_t phase, std::int64_t done, std::int64_t total) {
                                      (void)services::emit_event("sz-test-progress", Json::array({phase, done, total}));
                                  });
}

Result<std::optional<std::string>> sz_pick_video() {
    return services::dialogs::path_as_text(services::dialogs::open_file(
        "Escolha um vídeo", {{"Vídeo", {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp"}}}));
}

Result<std::optional<std::string>> sz_pick_output(std::string suggested) {
    return services::dialogs::path_as_text(services::dialogs::save_file(
        "Salvar o vídeo estabilizado", std::move(suggested), {{"QuickTime ProRes 4444 XQ", {"mov"}}}));
}

std::span<const services::Command> rows() {
    using services::command;
    using services::ExecClass;
    constexpr auto plugins = account::plugin_rows<products::stabilizer>();
    // Static, because the returned span points into the array and must outlive the call.
    static const services::Command commands[] = {
        plugins[0],
        plugins[1],
        plugins[2],
        plugins[3],
        command<ExecClass::Blocking, &clip_info>("sz_info", "path"),
        command<ExecClass::Blocking, &sz_plan>("sz_plan", "path", "from", "to", "params"),
        command<ExecClass::Blocking, &resolve_plan>("sz_resolve", "params"),
        command<ExecClass::Blocking, &preview_frame>("sz_preview", "path", "frame", "maxw", "original"),
        command<ExecClass::Blocking, &sz_render>("sz_render", "path", "from", "to", "params", "out"),
        command<ExecClass::Blocking, &sz_render_batch>("sz_render_batch", "jobs", "params"),
        command<ExecClass::Blocking, &sz_test>("sz_test", "path", "from", "to", "params"),
        command<ExecClass::Blocking, &sz_pick_video>("sz_pick_video"),
        command<ExecClass::Blocking, &sz_pick_output>("sz_pick_output", "suggested"),
        command<ExecClass::Immediate, &sz_cancel>("sz_cancel"),
    };
    return commands;
}

}  // namespace zrt::stabilizer
