/*
 * Connects the stabilizer to the window: planning, rendering, batches and tests run in the
 * stabilizer while callbacks forward their progress as events. Planning and single renders report
 * [done, total] under the same event name, so the name alone does not tell them apart. Batches and
 * tests put an index or a phase in front of those two numbers. The pickers return an empty
 * optional when nothing is chosen.
 */
#include "main/stabilizer_commands.h"

#include "decupador/decupador.h"
#include "main/dialogs.h"
#include "main/events.h"
#include "main/studio_commands.h"

namespace zrt::stabilizer_commands {

Result<std::string> sz_plan(std::string path, std::int64_t from, std::int64_t to, std::string params) {
    return stabilizer::measure_plan(path, from, to, params, studio::progress_events("sz-progress"));
}

Result<std::vector<std::string>> sz_render(std::string path, std::int64_t from, std::int64_t to, std::string params,
                                           std::string out) {
    return stabilizer::render_stabilized(path, from, to, params, out, true, studio::progress_events("sz-progress"));
}

Result<void> sz_render_batch(stabilizer::JobList jobs, std::string params) {
    // The command answers success once the batch returns; how a job ended reaches the page through
    // its "sz-batch-job" event, not through this result.
    stabilizer::render_batch(
        jobs.jobs, params,
        [](std::int64_t index, std::int64_t done, std::int64_t total) {
            (void)emit_event("sz-batch-progress", Json::array({index, done, total}));
        },
        [](const stabilizer::BatchJobResult& result) { (void)emit_event("sz-batch-job", Json(result)); });
    return success();
}

Result<Json> sz_test(std::string path, std::int64_t from, std::int64_t to, std::string params) {
    // This lies below the cache folder that setup_app allows recursively in the web view's
    // local-file scope; a folder elsewhere would not be covered by that permission.
    auto folder = decupador::decupador_cache_dir() / "stabtest";
    return stabilizer::run_stabilization_test(path, from, to, params, folder,
                                              [](std::int64_t phase, std::int64_t done, std::int64_t total) {
                                                  (void)emit_event("sz-test-progress", Json::array({phase, done, total}));
                                              });
}

Result<std::optional<std::string>> sz_pick_video() {
    return studio::path_as_text(dialogs::open_file(
        "Escolha um vídeo", {{"Vídeo", {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp"}}}));
}

Result<std::optional<std::string>> sz_pick_output(std::string suggested) {
    return studio::path_as_text(dialogs::save_file("Salvar o vídeo estabilizado", std::move(suggested),
                                      {{"QuickTime ProRes 4444 XQ", {"mov"}}}));
}

}  // namespace zrt::stabilizer_commands
