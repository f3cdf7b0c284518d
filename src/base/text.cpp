/*
 * Checks, repairs, trims, splits and percent-codes text that may hold arbitrary bytes. The
 * trimming and counting of characters step by the length that code_point_at returns, while
 * lossy_utf8 steps by what utf8_sequence accepts or rejects. The functions share no state; those
 * that return string views point into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <glib.h>

#include <cstring>

namespace zrt {

namespace {

// How many bytes of `bytes`, from `at`, form one well-formed UTF-8 sequence (0: none), and in
// `valid_prefix` how long its longest valid beginning is.
size_t utf8_sequence(std::string_view bytes, size_t at, size_t& valid_prefix) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    unsigned char lead = byte(0);
    valid_prefix = 0;
    if (lead < 0x80) return 1;
    size_t length;
    // Some leads narrow this range: E0 and F0 would otherwise admit overlong forms, ED the
    // surrogates U+D800 to U+DFFF, and F4 code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // From here on a failure still reports the bytes matched so far: F0 9F 98 followed by "x"
    // returns 0 with `valid_prefix` 3.
    valid_prefix = 1;
    for (size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) return 0;
        unsigned char c = byte(k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
        ++valid_prefix;
    }
    return length;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The lead byte's high bits give the length. `pos` must lie inside the text, since its byte is
// read without a check.
std::pair<char32_t, size_t> code_point_at(std::string_view text, size_t pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    if (pos + length > text.size()) return {0xFFFD, 1};
    if (length == 1) return {byte < 0x80 ? byte : 0xFFFD, 1};
    // The mask keeps the lead's payload bits: 5, 4 or 3 of them for lengths 2, 3 and 4. For C3 A9
    // that leaves 3, and 3 << 6 | 0x29 is U+00E9.
    char32_t code = byte & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string errno_text(int error) { return std::strerror(error); }

std::string_view trim(std::string_view text, std::string_view characters) {
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

bool is_valid_utf8(std::string_view text) {
    // GLib refuses a NUL inside the length it is given, so each run between NULs is checked alone.
    for (;;) {
        auto nul = text.find('\0');
        auto run = text.substr(0, nul);
        if (!g_utf8_validate_len(run.data(), run.size(), nullptr)) return false;
        if (nul == std::string_view::npos) return true;
        text.remove_prefix(nul + 1);
    }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        auto end = text.find(separator, start);
        // Without a further separator `end` is npos, and substr clamps the huge count to the rest
        // of the text. A separator at the very end yields a last empty piece: "a." gives "a" and
        // "".
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string valid_utf8(std::string_view bytes) {
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t prefix;
        size_t n = utf8_sequence(bytes, i, prefix);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // One U+FFFD stands for the whole valid beginning. A byte that cannot begin a sequence
            // has prefix 0, and stepping by 1 keeps the loop moving.
            i += prefix > 0 ? prefix : 1;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return valid_utf8(path.native()); }

std::string percent_encode(std::string_view text, std::string_view unreserved) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Taking the byte as unsigned keeps the shifted value between 0 and 15, a valid index into
    // `digits`: byte C3 becomes "%C3".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     (unreserved.find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the
        // letter "A".
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string trim_white_space(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        auto [code, length] = code_point_at(text, start);
        if (!is_unicode_white_space(code)) break;
        start += length;
    }
    // `end` moves only past characters that are not white space, so inner blanks stay and trailing
    // ones fall away: " a b " has `start` 1 and `end` 4, which gives "a b". Text of white space
    // alone leaves `end` at `start`, so the result is empty.
    size_t end = start;
    for (size_t pos = start; pos < text.size();) {
        auto [code, length] = code_point_at(text, pos);
        pos += length;
        if (!is_unicode_white_space(code)) end = pos;
    }
    return std::string(text.substr(start, end - start));
}

size_t count_characters(std::string_view text) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); ++count) pos += code_point_at(text, pos).second;
    return count;
}

}  // namespace zrt
