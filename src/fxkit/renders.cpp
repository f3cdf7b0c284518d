#include "fxkit/fxkit.h"

#include "base/files.h"
#include "services/tool_run.h"

namespace zrt::fxkit {

Result<std::string> fx_render(const products::Product& tool, const std::vector<std::string>& inputs, const std::string& params,
                              const std::vector<std::string>& sets, const std::string& out, const std::string& format,
                              const ProgressFn& progress) {
    // A missing package is told before anything is written.
    ZRT_TRY(fx_resolve_helper(tool));
    fs::path params_file = fx_work_dir(tool) / "render.json";
    ZRT_TRY(write_file_atomic(params_file, params));

    std::vector<std::string> args{"render"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--params", params_file.string(), "--out", out, "--format", format});
    for (const auto& set : sets) args.insert(args.end(), {"--set", set});

    platform::LineHandlers handlers;
    if (progress) handlers.progress = [&](const platform::ProgressReport& r) { progress(r.done, r.total); };
    // A render succeeds only by its done line; an end without one and without an error line was a
    // cancel unless the executable exited with 0.
    ZRT_TRY(services::run_tool({.product = &tool,
                                .arguments = std::move(args),
                                .handlers = std::move(handlers),
                                .registration = render_slot(),
                                .verdict = services::Verdict::DoneLine,
                                .texts = fx_texts(tool)}));
    return out;
}

}  // namespace zrt::fxkit
