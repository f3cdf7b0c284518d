#pragma once

#include "base/json.h"

#include <optional>
#include <string_view>

namespace zrt::account {

// Parses one JSON value (white space around it allowed) and refuses any object that names a member
// twice; none for anything that is not exactly that.
std::optional<Json> parse_strict_json(std::string_view text);

}  // namespace zrt::account
