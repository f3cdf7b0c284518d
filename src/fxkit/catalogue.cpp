/*
 * Builds a tool's folder path under the data directory and passes the search for its payload to
 * the services layer.
 */
#include "fxkit/fxkit.h"

#include "platform/paths.h"
#include "services/tool_run.h"

namespace zrt::fxkit {

fs::path locate_tool_dir(std::string_view product_id) {
    const auto* product = products::find(product_id);
    return platform::data_dir() / (product ? product->name : product_id);
}

std::optional<fs::path> fx_payload_dir(const products::Product& tool) { return services::payload_dir(tool); }

}  // namespace zrt::fxkit
