#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrt {

inline constexpr std::string_view ascii_white_space = " \t\n\r\f\v";

// The system's text for an error number ("No such file or directory").
std::string errno_text(int error = errno);

// `text` without the given characters at either end.
std::string_view trim(std::string_view text, std::string_view characters = ascii_white_space);

// True when the bytes are valid UTF-8 (NUL bytes included: they are valid code points).
bool is_valid_utf8(std::string_view text);

// The code point of the UTF-8 character at `at` and its length in bytes; a byte that does not
// start a whole character counts as U+FFFD of one byte, so a walk over any bytes moves on.
std::pair<char32_t, size_t> code_point_at(std::string_view text, size_t at);

// True for the code points Unicode counts as white space (the ASCII blanks, NEL, no-break and the
// other Zs spaces, line and paragraph separators).
bool is_unicode_white_space(char32_t c);

// `text` without Unicode white space at either end (UTF-8; an invalid byte is not white space).
std::string trim_white_space(std::string_view text);

// The number of Unicode characters (code points) of UTF-8 text; an invalid byte counts as one.
size_t count_characters(std::string_view text);

// The pieces of `text` between each `separator` (one piece, maybe empty, for text without one).
std::vector<std::string_view> split(std::string_view text, char separator);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (text after a NUL is dropped).
std::string valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, each ill-formed sequence (its longest valid beginning, at least one byte)
// replaced by U+FFFD; NUL bytes are kept.
std::string lossy_utf8(std::string_view bytes);

// The path as UTF-8 text, invalid byte sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Percent-encodes every byte except ASCII letters, digits and the bytes of `unreserved`, as "%XX"
// with upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view unreserved);

// Decodes "%XX" escapes; none for a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zrt
