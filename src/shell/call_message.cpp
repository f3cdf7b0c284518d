#include "shell/call_message.h"

#include "base/json_parse.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace zrt::shell {

namespace {

struct Literal {
    size_t open = 0;     // the opening quote
    size_t close = 0;    // the closing quote
    size_t ordinal = 0;  // among all the text's string literals, keys included, in order
    size_t length() const { return close - open - 1; }
};

bool is_key(std::string_view text, size_t close) {
    size_t next = text.find_first_not_of(" \t\r\n", close + 1);
    return next != std::string_view::npos && text[next] == ':';
}

bool plain_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The longest string value without escapes, found by the quotes alone (a text that is not JSON
// fails its parse whatever is chosen here). Each literal costs two bounded scans, so the long one is
// read twice at memory speed.
std::optional<Literal> longest_plain_value(std::string_view text) {
    std::optional<Literal> best;
    size_t ordinal = 0;
    for (size_t at = 0;; ++ordinal) {
        size_t open = text.find('"', at);
        if (open == std::string_view::npos) return best;
        size_t from = open + 1;
        bool escaped = false;
        size_t close;
        for (;;) {
            close = text.find('"', from);
            if (close == std::string_view::npos) return best;
            const void* slash = std::memchr(text.data() + from, '\\', close - from);
            if (!slash) break;
            escaped = true;
            from = static_cast<size_t>(static_cast<const char*>(slash) - text.data()) + 2;
            if (from > text.size()) return best;
        }
        Literal literal{open, close, ordinal};
        if (!escaped && (!best || literal.length() > best->length()) && !is_key(text, close)) best = literal;
        at = close + 1;
    }
}

}  // namespace

Result<Json> parse_call_message(std::string text) {
    auto literal = longest_plain_value(text);
    if (!literal || literal->length() < long_text_value ||
        !plain_ascii(std::string_view(text).substr(literal->open + 1, literal->length())))
        return parse_json(text);

    std::string rest;
    rest.reserve(text.size() - literal->length());
    rest.append(text, 0, literal->open + 1).append(text, literal->close, std::string::npos);
    // The value moves to the front of its own buffer, which becomes the value's text.
    std::memmove(text.data(), text.data() + literal->open + 1, literal->length());
    text.resize(literal->length());

    size_t ordinal = 0;
    return parse_json(rest, [&](int, Json::parse_event_t event, Json& value) {
        bool literal_here =
            event == Json::parse_event_t::key || (event == Json::parse_event_t::value && value.is_string());
        if (literal_here && ordinal++ == literal->ordinal) value = std::move(text);
        return true;
    });
}

}  // namespace zrt::shell
