#include "fxkit/fxkit.h"

#include "account/download.h"
#include "platform/paths.h"

namespace zrt::fxkit {

fs::path locate_tool_dir(std::string_view product_id) {
    const auto* product = products::find(product_id);
    return data_dir() / (product ? product->name : product_id);
}

std::optional<fs::path> fx_payload_dir(const products::Product& tool) {
    std::string overridden = env_or_empty(std::string(tool.payload_env).c_str());
    if (auto latest = account::find_latest_download(tool.id)) return latest;
    if (!overridden.empty()) return fs::path(overridden);
    return std::nullopt;
}

std::string fx_helper_name(const products::Product& tool) { return std::string(tool.helper); }

}  // namespace zrt::fxkit
