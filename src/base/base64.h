#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zrt {

// Standard Base64: the alphabet A-Z a-z 0-9 + /, in groups of four, with the "=" fill of the last
// group and nothing else (no white space, no line breaks).

// The number of bytes the text decodes to, or the fault: "Base64 inválido: o tamanho não é
// múltiplo de 4" or "Base64 inválido: caractere inesperado na posição <n>" (counted from 0).
Result<size_t> check_base64(std::string_view text);

// The decoded bytes; fails as check_base64.
Result<std::string> decode_base64(std::string_view text);

// Decodes text that check_base64 accepted, handing the bytes to `sink` at most `chunk` bytes at a
// time (`chunk` is rounded down to a multiple of 3, and is at least 3). Stops at the sink's first
// failure and answers it.
Result<void> decode_base64_chunks(std::string_view text, size_t chunk,
                                  const std::function<Result<void>(std::string_view bytes)>& sink);

// Standard Base64 (RFC 4648, with padding, no line breaks) of a byte buffer.
std::string base64_encode(std::string_view bytes);

}  // namespace zrt
