/*
 * Holds parse_call_message to the behaviour of the plain JSON parser: accepted messages must give
 * the same value, and broken ones must be refused by both. The inputs centre on texts of about
 * long_text_value characters, because such a text can keep the message's own buffer instead of
 * being copied. They put it in different positions, next to escapes, duplicate keys and syntax
 * errors, and a separate test compares addresses to see that no copy was made.
 */
#include "shell/call_message.h"

#include "base/json_parse.h"

#include <gmock/gmock.h>

#include <string>

using namespace zrt;
using zrt::shell::long_text_value;
using zrt::shell::parse_call_message;

namespace {

// Walks through the alphabet in steps of 7. As 7 and 64 share no factor, all 64 characters come up
// before the walk repeats. The salt sets the start, index 1 for 'A' (65 % 64) and index 2 for 'B',
// so two texts with different salts differ from their first character. None of the characters
// needs escaping in JSON.
std::string base64_like(size_t size, char salt = 'A') {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(size, '=');
    for (size_t i = 0; i < size; ++i) text[i] = alphabet[(i * 7 + static_cast<size_t>(salt)) % 64];
    return text;
}

}  // namespace

TEST(CallMessage, ReadsEveryMessageAsTheJsonParserDoes) {
    // Three characters over the limit, while the second text lies exactly on it, so the boundary
    // length is tried as well.
    const std::string big = base64_like(long_text_value + 3);
    const std::string other = base64_like(long_text_value, 'B');
    // With a repeated key the JSON parser keeps the last value, so the long text has to give way
    // to the short one in one case and replace it in the other.
    const struct { const char* what; std::string text; } cases[] = {
        {"short values only", R"({"cmd":"lm_save_file","args":{"name":"a.png","data":"aGk="}})"},
        {"one long value", R"({"cmd":"lm_save_video","args":{"name":"take.mp4","data":")" + big + R"("}})"},
        {"the long value before the command", R"({"args":{"data":")" + big + R"(","name":"x"},"cmd":"lm_save_file"})"},
        {"two long values", R"({"cmd":"x","args":{"a":")" + other + R"(","b":")" + big + R"("}})"},
        {"inside an array, among other texts", R"({"cmd":"x","args":{"list":["a","\"q\"",")" + big + R"(",7,null]}})"},
        {"a long key", R"({"cmd":"x","args":{")" + big + R"(":1,"k":"v"}})"},
        {"a long key spaced from its colon", "{\"cmd\":\"x\",\"args\":{\"" + big + "\" \n : \"v\"}}"},
        {"a long value with an escape", R"({"cmd":"x","args":{"data":")" + big + R"(\n\u00e9"}})"},
        {"a long value of text that is not plain ASCII", R"({"cmd":"x","args":{"data":")" + big + "é\"}}"},
        {"a long value given twice under one key", R"({"cmd":"x","args":{"data":")" + big + R"(","data":"short"}})"},
        {"a short value given twice, the long one last", R"({"cmd":"x","args":{"data":"short","data":")" + big + R"("}})"},
        {"the whole message a long text", "\"" + big + "\""},
        {"escaped quotes around a long value", R"({"cmd":"x","args":{"q":"a\\\"b\\\\","data":")" + big + R"("}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_call_message(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, Json::parse(c.text));
    }
}

TEST(CallMessage, TheLongValueKeepsTheMessagesOwnBuffer) {
    std::string text = R"({"cmd":"lm_save_video","args":{"name":"take.mp4","data":")" + base64_like(3 * long_text_value) +
                       R"("}})";
    // Taken before the move: a string this long lives on the heap, and moving it hands over that
    // allocation, so the address can still be compared afterwards.
    const char* buffer = text.data();
    auto parsed = parse_call_message(std::move(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Must stay a reference, since a copied string would have an address of its own.
    const auto& data = (*parsed)["args"]["data"].get_ref<const std::string&>();
    EXPECT_EQ(data.size(), 3 * long_text_value);
    // In the message the value starts well after the first byte, so an address equal to the
    // buffer's start means its text was shifted to the front of the same allocation.
    EXPECT_EQ(data.data(), buffer) << "the value was copied";
}

TEST(CallMessage, RefusesBrokenMessagesAroundALongValue) {
    const std::string big = base64_like(long_text_value);
    // The last case has balanced brackets and is refused for its 300 levels alone, which is why
    // its reason differs from the parse errors.
    const struct { const char* what; std::string text; const char* reason; } cases[] = {
        {"unterminated", R"({"cmd":"x","args":{"data":")" + big, "parse error"},
        {"broken after the value", R"({"cmd":"x","args":{"data":")" + big + R"(",}})", "parse error"},
        {"broken before the value", R"({"cmd":"x",,"args":{"data":")" + big + R"("}})", "parse error"},
        {"a control character inside", "{\"cmd\":\"x\",\"args\":{\"data\":\"" + big + "\t\"}}", "parse error"},
        {"nested too deep", std::string(300, '[') + "\"" + big + "\"" + std::string(300, ']'), "aninhado demais"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_call_message(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_THAT(parsed.error(), ::testing::HasSubstr(c.reason));
        // The ordinary parser must refuse the same text, so that the handling of long values is
        // neither stricter nor looser.
        EXPECT_FALSE(parse_json(c.text).ok());
    }
}
