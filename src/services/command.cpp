/*
 * Builds the texts of argument errors for the decoding templates, kept out of the header because
 * they depend on no template parameter.
 */
#include "services/command.h"

#include <string>

namespace zrt::services {

namespace detail {

void throw_type_error(const char* expected, const Json& value) {
    // The library's type_name() says "number" for every numeric kind, so 1.5 given for an integer
    // needs its own wording.
    const char* actual = value.is_number_float() ? "a floating-point number" : value.type_name();
    throw nlohmann::json::type_error::create(302, std::string("type must be ") + expected + ", but is " + actual,
                                             static_cast<const Json*>(nullptr));
}

std::string missing_key_reason(const Command& cmd, std::string_view key) {
    return "command " + std::string(cmd.name) + " missing required key " + std::string(key);
}

Failure argument_failure(const Command& cmd, std::string_view key, const std::string& reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(cmd.name) + "`: " + reason);
}

}  // namespace detail

}  // namespace zrt::services
