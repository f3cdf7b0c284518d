#pragma once

#include "base/embedded.h"

#include <string_view>

ZRT_EMBEDDED_FILE(zrt_script_jsx)
ZRT_EMBEDDED_FILE(zrt_script_lua)

namespace zrt::scripts {

// The After Effects panel and the Resolve utility script, as the executable carries them.
inline std::string_view after_effects_text() { return zrt_script_jsx_text(); }
inline std::string_view resolve_text() { return zrt_script_lua_text(); }

}  // namespace zrt::scripts
