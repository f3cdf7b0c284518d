#pragma once

#include "shell/local_files.h"

#include <webkit2/webkit2.h>

#include <string>

namespace zrt::shell {

inline constexpr const char* app_scheme = "zrt";
inline constexpr const char* file_scheme = "asset";
inline constexpr std::string_view app_origin = "zrt://localhost";

// What the two schemes serve from: the page's policy text and the local-file scope. Must outlive
// the web context.
struct SchemeSources {
    std::string policy;
    LocalFiles files;
};

// Registers `zrt://localhost/` (the embedded files) and `asset://localhost/` (the local-file scope),
// both secure.
void register_schemes(WebKitWebContext* context, SchemeSources& sources);

}  // namespace zrt::shell
