#include "fxkit/fxkit.h"

#include "base/json_parse.h"
#include "base/files.h"
#include "platform/process.h"
#include "platform/tool_output.h"

#include <array>
#include <utility>

#include <sys/stat.h>

namespace zrt::fxkit {

namespace {

std::string label_of(const products::Product& tool) { return std::string(tool.label); }

// Unicode-blind on purpose: the executables pad their JSON with ASCII blanks only.
std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

Result<Json> run_for_json(const products::Product& tool, const std::vector<std::string>& args) {
    auto out = ZRT_TRY(fx_run_helper(tool, args));
    return parse_json(trim_blanks(out));
}

}  // namespace

Result<fs::path> fx_resolve_helper(const products::Product& tool) {
    auto package = fx_payload_dir(tool);
    if (!package) return fail("Baixe o " + label_of(tool) + " primeiro (botão Instalar).");
    fs::path helper = *package / fx_helper_name(tool);
    struct stat st;
    if (::stat(helper.c_str(), &st) != 0) return fail("pacote do " + label_of(tool) + " incompleto: falta o renderizador");
    // A package unpacked without modes would leave the executable unrunnable.
    std::error_code ec;
    fs::permissions(helper, fs::perms(0755), fs::perm_options::replace, ec);
    return helper;
}

fs::path fx_work_dir(const products::Product& tool) {
    fs::path dir = locate_tool_dir(tool.id) / "work";
    (void)create_dirs(dir);
    return dir;
}

Result<std::string> fx_run_helper(const products::Product& tool, const std::vector<std::string>& args) {
    auto helper = ZRT_TRY(fx_resolve_helper(tool));
    auto child = platform::ChildProcess::spawn(helper, args);
    if (!child) return fail("não consegui rodar o renderizador: " + child.error());
    std::string out = platform::lossy_utf8((*child)->read_rest());
    auto status = (*child)->wait();
    // The first error line decides, even when the executable then exits with 0.
    for (std::string_view line : platform::split_output_lines(out)) {
        auto parsed = platform::classify_tool_line(line);
        if (parsed.kind == platform::ToolLine::Kind::Error) return fail(std::string(parsed.text));
    }
    if (!status.success())
        return fail("renderizador saiu com erro: " + platform::lossy_utf8((*child)->stderr_tail()));
    return out;
}

Result<Json> fx_probe(const products::Product& tool, const std::string& path) { return run_for_json(tool, {"info", path}); }

Result<Json> fx_specs(const products::Product& tool) { return run_for_json(tool, {"specs"}); }

std::vector<std::string> dm_clip_args(const std::string& a, const std::optional<std::string>& b, std::int64_t overlap) {
    if (!b) return {a};
    return {a, "--b", *b, "--overlap", std::to_string(overlap)};
}

std::string fx_progress_event(const products::Product& tool) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> prefixes = {{
        {"zyrncamera", "zc"},
        {"zyrnshift", "zs"},
        {"zyrnblob", "zb"},
        {"rastrel", "cr"},
        {"datamosh", "dm"},
    }};
    for (const auto& [id, prefix] : prefixes)
        if (id == tool.id) return std::string(prefix) + "-progress";
    return std::string(tool.id) + "-progress";
}

}  // namespace zrt::fxkit
