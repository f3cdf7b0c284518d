#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstddef>
#include <string>

namespace zrt::shell {

// From this length on, a text value of a call is taken out of the message instead of copied.
inline constexpr size_t long_text_value = 64 * 1024;

// Parses the JSON text of one call from the page, using the text up. The longest string value of
// at least long_text_value characters that is plain printable ASCII without escapes (a file's
// Base64) becomes the value's text by moving it inside `text`: no second copy of it is ever made.
// Fails as parse_json does; a position that the parser gives past such a value leaves it out.
Result<Json> parse_call_message(std::string text);

}  // namespace zrt::shell
