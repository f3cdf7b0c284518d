// What the tools' executables print, read as the program reads it. Byte 0 picks the reader:
// the effect renders', the stabilizer's and the analyzers' line grammars (lines up to the first
// one that is not UTF-8), the editor engine's progress lines, or the logger's analysis file as a
// cached result (a run that would start the analyzer is cancelled before it starts).

#include "base/text.h"
#include "decupador/decupador.h"
#include "decupador/internal.h"
#include "editor/editor.h"
#include "fuzz_support.h"
#include "platform/tool_output.h"
#include "stabilizer/internal.h"

#include <cstdlib>

using namespace zrt;

namespace {

const fuzz::fs::path& clip() {
    static const fuzz::fs::path path = fuzz::work_root() / "clips" / "cena 1.mp4";
    return path;
}

void read_lines(std::string_view text, const platform::LineGrammar& grammar) {
    std::optional<std::string> error;
    for (auto line : platform::split_output_lines(text)) {
        if (!is_valid_utf8(line)) break;
        auto parsed = platform::classify_tool_line(line, grammar);
        if (parsed.kind == platform::ToolLine::Kind::Error) error = std::string(parsed.text);
        if (parsed.kind == platform::ToolLine::Kind::Other) fuzz::require(parsed.text == line, "an other line changed");
    }
    (void)lossy_utf8(text);
}

void read_analysis(std::string_view text) {
    auto analyzer = decupador::analyzer_path();
    fuzz::require(analyzer.ok(), "the harness's analyzer is missing");
    std::string key = decupador::analysis_key(clip().string(), 5, *analyzer);
    fuzz::write_bytes(decupador::decupador_cache_dir() / (key + ".json"), text);
    decupador::analysis_jobs().cancel_flag() = true;
    auto result = decupador::analyze_one_clip(clip().string(), 5, nullptr);
    if (Json::accept(text)) {
        fuzz::require(result.cached && result.analysis == std::string(text), "a whole analysis file was not taken");
    } else {
        fuzz::require(!result.analysis && result.error == "cancelado", "a broken analysis file was taken");
    }
    (void)decupador::to_json(result).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    auto payload = fuzz::work_root() / "payload";
    fuzz::write_bytes(payload / "dcanalyze", "#!/bin/sh\nexit 1\n");
    fuzz::write_bytes(clip(), "not really a video");
    ::setenv("ZRT_DECUPADOR_PAYLOAD", payload.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [family, text] = fuzz::take_byte(fuzz::as_text(data, size));
    switch (family % 5) {
    case 0: read_lines(text, platform::LineGrammar{}); break;
    case 1: read_lines(text, stabilizer::szrender_grammar); break;
    case 2: read_lines(text, decupador::analyzer_grammar); break;
    case 3:
        for (auto line : platform::split_output_lines(text)) (void)editor::parse_progress_line(line);
        break;
    case 4: read_analysis(text); break;
    }
    return 0;
}
