#include "fxkit/fxkit.h"

#include "base/base64.h"
#include "base/files.h"

#include <array>
#include <mutex>

namespace zrt::fxkit {

namespace {

// One lock per product: its previews share the two fixed files of its work folder.
std::mutex& preview_lock(const products::Product& tool) {
    static std::array<std::mutex, std::size(products::catalogue) + 1> locks;
    for (size_t i = 0; i < std::size(products::catalogue); ++i)
        if (products::catalogue[i]->id == tool.id) return locks[i];
    return locks.back();
}

}  // namespace

Result<std::string> fx_preview(const products::Product& tool, const std::vector<std::string>& inputs, const std::string& params,
                               const std::vector<std::string>& sets, std::int64_t frame, std::int64_t maxw) {
    // Held from writing preview.json until preview.png has been read, so each request answers
    // the picture made with its own parameters.
    std::lock_guard hold(preview_lock(tool));
    fs::path work = fx_work_dir(tool);
    fs::path params_file = work / "preview.json";
    fs::path picture = work / "preview.png";
    ZRT_TRY(write_file_atomic(params_file, params));
    // An old picture must never be answered for this request.
    std::error_code ec;
    fs::remove(picture, ec);

    std::vector<std::string> args{"preview"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--params", params_file.string(), "--frame", std::to_string(frame), "--out",
                             picture.string(), "--maxw", std::to_string(maxw)});
    for (const auto& set : sets) args.insert(args.end(), {"--set", set});
    ZRT_TRY(fx_run_helper(tool, args));

    auto bytes = ZRT_TRY(read_file(picture));
    return base64_encode(bytes);
}

Result<std::string> dm_preview_tool(std::string a, std::optional<std::string> b, std::string params,
                                    std::vector<std::string> sets, std::int64_t frame, std::int64_t overlap,
                                    std::int64_t maxw) {
    return fx_preview(products::datamosh, dm_clip_args(a, b, overlap), params, sets, frame, maxw);
}

}  // namespace zrt::fxkit
