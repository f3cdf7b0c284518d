/*
 * Runs a product's executable to its end and turns what it prints into text or JSON. The info and
 * specs calls share one path: capture the output, trim it, parse it. The user's texts for a run
 * come from one function here, which renders use too, so both kinds of run word their failures
 * alike.
 */
#include "fxkit/fxkit.h"

#include "base/json_parse.h"
#include "base/files.h"
#include "services/tool_run.h"

#include <utility>

namespace zrt::fxkit {

namespace {

// Unicode-blind on purpose: the executables pad their JSON with ASCII blanks only.
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // "  {}\n" has its first non-blank at 2 and its last at 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

Result<Json> run_for_json(const products::Product& tool, const std::vector<std::string>& args) {
    auto out = ZRT_TRY(fx_run_helper(tool, args));
    return parse_json(trim_blanks(out));
}

}  // namespace

services::ToolTexts fx_texts(const products::Product& tool) {
    std::string label(tool.label);
    return {
        .missing_package = "Baixe o " + label + " primeiro (botão Instalar).",
        .missing_executable = "pacote do " + label + " incompleto: falta o renderizador",
        .cannot_start = "não consegui rodar o renderizador: ",
        .busy = "Já tem um render em andamento.",
        .cancelled = "Render cancelado.",
        .failed = "o renderizador parou sem terminar",
    };
}

Result<fs::path> fx_resolve_helper(const products::Product& tool) { return services::find_executable(tool, fx_texts(tool)); }

fs::path fx_work_dir(const products::Product& tool) {
    // Previews and renders share this folder but write differently named parameter files, so
    // neither overwrites the other's.
    fs::path dir = locate_tool_dir(tool.id) / "work";
    (void)create_dirs(dir);
    return dir;
}

Result<std::string> fx_run_helper(const products::Product& tool, const std::vector<std::string>& args) {
    auto run = ZRT_TRY(services::capture_tool({.product = &tool, .arguments = args, .texts = fx_texts(tool)}));
    // A run that could not be captured has already returned above with its own text; this handles
    // one that ended badly.
    if (!run.status.success()) return fail("renderizador saiu com erro: " + run.err);
    return std::move(run.out);
}

Result<Json> fx_probe(const products::Product& tool, const std::string& path) { return run_for_json(tool, {"info", path}); }

Result<Json> fx_specs(const products::Product& tool) { return run_for_json(tool, {"specs"}); }

std::vector<std::string> dm_clip_args(const std::string& a, const std::optional<std::string>& b, std::int64_t overlap) {
    // Without a second clip the overlap is dropped, since it has nothing to apply to.
    if (!b) return {a};
    return {a, "--b", *b, "--overlap", std::to_string(overlap)};
}

// The product's id stands in when it has no command prefix.
std::string fx_progress_event(const products::Product& tool) {
    return std::string(tool.command_prefix.empty() ? tool.id : tool.command_prefix) + "-progress";
}

}  // namespace zrt::fxkit
