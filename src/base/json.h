#pragma once

#include <nlohmann/json.hpp>

namespace zrt {
// Records keep their field order on the wire, so every JSON value is ordered.
using Json = nlohmann::ordered_json;
}
