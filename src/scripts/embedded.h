#pragma once

#include <string_view>

extern "C" {
extern const char zrt_script_jsx_begin[];
extern const char zrt_script_jsx_end[];
extern const char zrt_script_lua_begin[];
extern const char zrt_script_lua_end[];
}

namespace zrt::scripts {

// The After Effects panel and the Resolve utility script, as the executable carries them.
inline std::string_view after_effects_text() {
    return {zrt_script_jsx_begin, static_cast<size_t>(zrt_script_jsx_end - zrt_script_jsx_begin)};
}
inline std::string_view resolve_text() {
    return {zrt_script_lua_begin, static_cast<size_t>(zrt_script_lua_end - zrt_script_lua_begin)};
}

}  // namespace zrt::scripts
