#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zrt {

// Records keep their field order on the wire, so every JSON value is ordered.
using Json = nlohmann::ordered_json;

// Compact JSON with every object's members in ascending key order (invalid UTF-8 replaced).
std::string sorted_compact_json(const Json& value);

// An optional text member: empty when `object` is not an object, lacks `key`, or holds anything
// but text there.
std::string text_member(const Json& object, const char* key);

}  // namespace zrt
