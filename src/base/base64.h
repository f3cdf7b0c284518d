#pragma once

#include <string>
#include <string_view>

namespace zrt {

// Standard Base64 (RFC 4648, with padding, no line breaks) of a byte buffer.
std::string base64_encode(std::string_view bytes);

}  // namespace zrt
