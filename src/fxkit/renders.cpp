#include "fxkit/fxkit.h"

#include "base/files.h"
#include "platform/process.h"
#include "platform/tool_output.h"

namespace zrt::fxkit {

Result<std::string> fx_render(const products::Product& tool, const std::vector<std::string>& inputs, const std::string& params,
                              const std::vector<std::string>& sets, const std::string& out, const std::string& format,
                              const ProgressFn& progress) {
    auto helper = ZRT_TRY(fx_resolve_helper(tool));
    fs::path params_file = fx_work_dir(tool) / "render.json";
    ZRT_TRY(write_file_atomic(params_file, params));

    std::vector<std::string> args{"render"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--params", params_file.string(), "--out", out, "--format", format});
    for (const auto& set : sets) args.insert(args.end(), {"--set", set});

    // Taken before the child starts, so a render refused here starts no process.
    auto reservation = render_slot().reserve();
    if (!reservation) return fail("Já tem um render em andamento.");
    auto child = reservation->spawn(helper, args);
    if (!child) {
        if (reservation->cancelled()) return fail("Render cancelado.");
        return fail("não consegui rodar o renderizador: " + child.error());
    }

    platform::LineHandlers handlers;
    if (progress) handlers.progress = [&](const platform::ProgressReport& r) { progress(r.done, r.total); };
    auto output = platform::read_tool_output(**child, platform::LineGrammar{}, handlers);
    // Awaited outside the slot's lock while the reservation keeps the slot taken: a cancel still
    // reaches this child, another render still finds the slot busy, and the slot empties only
    // once the child is reaped (when the reservation ends).
    auto status = (*child)->wait();

    if (output.done) return out;
    if (output.error) return fail(*output.error);
    if (status.success()) return fail("o renderizador parou sem terminar");
    return fail("Render cancelado.");
}

}  // namespace zrt::fxkit
