#pragma once

#include "base/json.h"
#include "base/result.h"

#include <string>
#include <vector>

namespace zrt::main {

struct WindowSettings {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "ZyrnTools";
    int width = 1120;
    int height = 720;
    int min_width = 640;
    int min_height = 600;
    std::string background = "#0B0C10";
};

// The constant description of the program that the window shell starts from.
struct AppContext {
    std::string product_name = "ZyrnTools";
    std::string version;
    WindowSettings window;
    // The page's content-security policy without the script hash sources, which the shell adds
    // from the embedded scripts.
    std::vector<std::pair<std::string, std::vector<std::string>>> csp_directives;
};

// Builds the configuration; run once, on the context thread. Fails when the version is not a
// semantic version.
Result<AppContext> build_app_context();

}  // namespace zrt::main
