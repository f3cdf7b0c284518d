/*
 * Checks, decodes and encodes Base64. Decoding has two stages: check_base64 proves the text well
 * formed and gives the decoded size, then decode_groups converts it without looking for faults.
 * decode_base64 runs both, while decode_base64_chunks runs only the second and relies on its
 * caller for the first. One table, built at compile time, serves the checking and the decoding.
 */
#include "base/base64.h"

#include "base/owned.h"

#include <glib.h>

#include <array>
#include <cstdint>

namespace zrt {

namespace {

// Real values are 0 to 63, so the top bit is set only in this marker; the block test in
// check_base64 depends on that.
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> values = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise become a negative
// index.
std::uint8_t value_of(char c) { return values[static_cast<unsigned char>(c)]; }

Failure unexpected_at(size_t position) {
    return fail("Base64 inválido: caractere inesperado na posição " + std::to_string(position));
}

// The number of "=" that end the text (0 to 2) when the last group is well formed, else none.
Result<size_t> last_group_fill(std::string_view text) {
    // Needs at least 4 characters, or the subtraction wraps; check_base64 answers empty text
    // before calling.
    size_t start = text.size() - 4;
    size_t fill = 0;
    for (size_t k = 0; k < 4; ++k) {
        char c = text[start + k];
        if (c == '=' && k >= 2) {
            ++fill;
            continue;
        }
        // Once a "=" is seen only another may follow: "TQ=x" fails at its last character. A "=" in
        // the first two places has no table value and fails here too.
        if (fill > 0 || value_of(c) == invalid) return unexpected_at(start + k);
    }
    return fill;
}

// Decodes whole groups of checked text; the last group of the text may carry its fill.
size_t decode_groups(std::string_view text, char* out) {
    char* at = out;
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        std::uint32_t a = value_of(text[i]), b = value_of(text[i + 1]);
        // For "TWE=" the values 19, 22 and 4 make the group 0x4D6100, whose upper two bytes are
        // "Ma".
        if (text[i + 3] == '=') {
            // Only the text's last group reaches here: "xx==" gives one byte, "xxx=" two.
            std::uint32_t group = a << 18 | b << 12;
            *at++ = static_cast<char>(group >> 16);
            if (text[i + 2] != '=') {
                group |= std::uint32_t(value_of(text[i + 2])) << 6;
                *at++ = static_cast<char>(group >> 8 & 0xFF);
            }
            break;
        }
        std::uint32_t group = a << 18 | b << 12 | std::uint32_t(value_of(text[i + 2])) << 6 | value_of(text[i + 3]);
        at[0] = static_cast<char>(group >> 16);
        at[1] = static_cast<char>(group >> 8 & 0xFF);
        at[2] = static_cast<char>(group & 0xFF);
        at += 3;
    }
    return static_cast<size_t>(at - out);
}

}  // namespace

Result<size_t> check_base64(std::string_view text) {
    if (text.size() % 4 != 0) return fail("Base64 inválido: o tamanho não é múltiplo de 4");
    if (text.empty()) return size_t{0};
    size_t body = text.size() - 4;
    // One test per block keeps the common case, a valid text, at the speed of a table lookup.
    constexpr size_t block = 4096;
    for (size_t start = 0; start < body; start += block) {
        size_t end = std::min(body, start + block);
        std::uint8_t seen = 0;
        for (size_t i = start; i < end; ++i) seen |= value_of(text[i]);
        // The OR of a block has its top bit set only if some character was invalid; the block is
        // then scanned again to find the first one.
        if (seen & 0x80)
            for (size_t i = start; i < end; ++i)
                if (value_of(text[i]) == invalid) return unexpected_at(i);
    }
    size_t fill = ZRT_TRY(last_group_fill(text));
    // Eight characters ending in "==" give 8 / 4 * 3 - 2 = 4 bytes.
    return text.size() / 4 * 3 - fill;
}

Result<std::string> decode_base64(std::string_view text) {
    size_t size = ZRT_TRY(check_base64(text));
    std::string out(size, '\0');
    decode_groups(text, out.data());
    return out;
}

Result<void> decode_base64_chunks(std::string_view text, size_t chunk,
                                  const std::function<Result<void>(std::string_view bytes)>& sink) {
    // A chunk of 1000 gives 333 groups: 1332 characters in and at most 999 bytes out per turn.
    // Cutting at whole groups leaves any "=" in the last piece.
    size_t groups = std::max<size_t>(1, chunk / 3);
    size_t piece = groups * 4;
    std::string buffer(groups * 3, '\0');
    // The buffer is reused on each turn, so the sink must copy whatever it wants to keep after it
    // returns.
    for (size_t at = 0; at < text.size(); at += piece) {
        size_t n = decode_groups(text.substr(at, piece), buffer.data());
        ZRT_TRY(sink(std::string_view(buffer.data(), n)));
    }
    return success();
}

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    GChars encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return std::string(encoded.get());
}

}  // namespace zrt
