#include "stabilizer/stabilizer.h"

#include "base/files.h"
#include "fxkit/fxkit.h"
#include "platform/tool_output.h"
#include "products/products.h"
#include "stabilizer/internal.h"

#include <sys/stat.h>

namespace zrt::stabilizer {

fs::path stabilizer_work_dir() {
    fs::path dir = fxkit::locate_tool_dir(products::stabilizer.id) / "work";
    (void)create_dirs(dir);
    return dir;
}

Result<fs::path> write_params(const std::string& params) {
    fs::path file = stabilizer_work_dir() / "params.json";
    ZRT_TRY(write_file_atomic(file, params));
    return file;
}

Result<fs::path> resolve_szrender() {
    auto package = fxkit::fx_payload_dir(products::stabilizer);
    if (!package) return fail("Baixe o Stabilizer primeiro (aba Stabilizer).");
    fs::path exe = *package / fxkit::fx_helper_name(products::stabilizer);
    struct stat st;
    if (::stat(exe.c_str(), &st) != 0) return fail("pacote do Stabilizer incompleto: falta o renderizador");
    std::error_code ec;
    fs::permissions(exe, fs::perms(0755), fs::perm_options::replace, ec);
    return exe;
}

Result<std::vector<std::string>> run_szrender(const std::vector<std::string>& args, const ProgressFn& progress) {
    auto exe = ZRT_TRY(resolve_szrender());
    auto& jobs = stabilizer_jobs();
    auto spawned = platform::ChildProcess::spawn(exe, args);
    if (!spawned) return fail("não consegui rodar o Stabilizer: " + spawned.error());
    auto child = *spawned;
    jobs.children().add(child);
    // A cancel that came after the caller cleared the flag but before this child was registered
    // killed nothing: it is honoured here.
    if (jobs.cancel_flag()) child->kill();

    std::vector<std::string> warnings;
    platform::LineHandlers handlers;
    if (progress) handlers.progress = [&](const platform::ProgressReport& r) { progress(r.done, r.total); };
    handlers.other = [&](std::string_view line) {
        if (line.starts_with("warn ")) warnings.emplace_back(line.substr(5));
    };
    auto output = platform::read_tool_output(*child, szrender_grammar, handlers);
    // Awaited outside any lock and still registered: a cancel meanwhile reaches this child, and a
    // kill after it was reaped goes through its pidfd, to nobody.
    auto status = child->wait();
    jobs.children().remove(child.get());

    if (jobs.cancel_flag()) return fail("cancelado");
    if (output.error) return fail(*output.error);
    if (!status.success()) return fail("o Stabilizer parou com erro");
    return warnings;
}

Result<SyncRun> run_szrender_sync(const std::vector<std::string>& args) {
    auto exe = ZRT_TRY(resolve_szrender());
    auto run = ZRT_TRY(platform::run_captured(exe, args));
    SyncRun out{platform::lossy_utf8(run.out), run.status};
    // The first error line decides; what the executable printed after it is not looked at.
    for (std::string_view line : platform::split_output_lines(out.out))
        if (line.starts_with("error ")) return fail(std::string(line.substr(6)));
    return out;
}

}  // namespace zrt::stabilizer
