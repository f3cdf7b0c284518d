/*
 * Starts the stabilizer's renderer and prepares the folder and parameter file its runs use. The
 * streaming run is registered with the stabilizer's jobs and feeds progress and warnings through
 * line handlers. The synchronous run collects the output instead and stays outside the registry.
 */
#include "stabilizer/stabilizer.h"

#include "base/files.h"
#include "products/products.h"
#include "services/tool_run.h"
#include "stabilizer/internal.h"

namespace zrt::stabilizer {

namespace {

services::ToolTexts szrender_texts() {
    return {
        .missing_package = "Baixe o Stabilizer primeiro (aba Stabilizer).",
        .missing_executable = "pacote do Stabilizer incompleto: falta o renderizador",
        .cannot_start = "não consegui rodar o Stabilizer: ",
        .cancelled = "cancelado",
        .failed = "o Stabilizer parou com erro",
    };
}

}  // namespace

fs::path stabilizer_work_dir() {
    fs::path dir = services::tool_dir(products::stabilizer) / "work";
    (void)create_dirs(dir);
    return dir;
}

Result<fs::path> write_params(const std::string& params) {
    fs::path file = stabilizer_work_dir() / "params.json";
    // Replaced atomically, so a reader sees the old text or the new, not a half-written file.
    ZRT_TRY(write_file_atomic(file, params));
    return file;
}

Result<fs::path> resolve_szrender() { return services::find_executable(products::stabilizer, szrender_texts()); }

Result<std::vector<std::string>> run_szrender(const std::vector<std::string>& args, const ProgressFn& progress) {
    std::vector<std::string> warnings;
    platform::LineHandlers handlers;
    // The handlers capture locals by reference, so they must not be used after this call returns.
    if (progress) handlers.progress = [&](const platform::ProgressReport& r) { progress(r.done, r.total); };
    handlers.other = [&](std::string_view line) {
        // The prefix is five characters with its space: `warn low light` is kept as `low light`,
        // and a line without the prefix is dropped.
        if (line.starts_with("warn ")) warnings.emplace_back(line.substr(5));
    };
    ZRT_TRY(services::run_tool({.product = &products::stabilizer,
                                .arguments = args,
                                .grammar = szrender_grammar,
                                .handlers = std::move(handlers),
                                .registration = stabilizer_jobs(),
                                .verdict = services::Verdict::ErrorLine,
                                .texts = szrender_texts()}));
    return warnings;
}

Result<SyncRun> run_szrender_sync(const std::vector<std::string>& args) {
    // Unregistered, and the system's own text when it cannot start.
    auto texts = szrender_texts();
    texts.cannot_start.clear();
    auto run = ZRT_TRY(services::capture_tool(
        {.product = &products::stabilizer, .arguments = args, .grammar = szrender_grammar, .texts = std::move(texts)}));
    // The exit status goes along because a run can end badly without an error line; resolve_plan
    // checks it.
    return SyncRun{std::move(run.out), run.status};
}

}  // namespace zrt::stabilizer
