#pragma once

#include "base/json.h"
#include "base/result.h"

#include <string_view>

namespace zrt {

// Outside text never nests deeper than this; the library's copy, compare and dump recurse once a
// level, so a deeper value would overflow the stack long after it was parsed.
inline constexpr int json_depth_limit = 256;

// Parses outside text as one JSON value without ever building a level deeper than
// json_depth_limit. `watch`, when given, sees every parse event as with Json::parse and may
// discard values the same way. Fails with "JSON aninhado demais (mais de 256 níveis)" or with
// the parser's own text for anything that is not one JSON value.
Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& watch = nullptr);

// True when the value nests no deeper than json_depth_limit (walked without recursion).
bool within_json_depth(const Json& value);

// The failure text of a value nested deeper than json_depth_limit.
std::string json_too_deep_text();

}  // namespace zrt
