/*
 * Checks how JSON text is parsed and read: the nesting limit, the caller's view of parse events
 * and the lookup of a text member. Generated inputs sit exactly on the limit, one past it and far
 * beyond it. Parse failures come back as a result whose text is compared literally.
 */
#include "base/json_parse.h"
#include "base/json.h"
#include "support/nested_json.h"

#include <gmock/gmock.h>

using namespace zrt;
using zrt::testing::nested_value;

namespace {

// Three levels give "[[[]]]".
std::string arrays(int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); }

// Two levels give {"a":{"a":1}}; the number in the middle adds no level.
std::string objects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(size_t(levels), '}');
}

}  // namespace

TEST(JsonParse, RefusesNestingBeyondTheLimitWhileParsing) {
    // Kept outside the table because its rows hold pointers into this string.
    const std::string too_deep = "JSON aninhado demais (mais de 256 níveis)";
    // In "deep and then broken" the wrong brace follows 60,000 brackets, so the depth error shows
    // that the limit strikes before the syntax error is reached.
    const struct {
        const char* what;
        std::string text;
        const char* error;  // empty: parsed
    } cases[] = {
        {"arrays at the limit", arrays(json_depth_limit), ""},
        {"objects at the limit", objects(json_depth_limit), ""},
        {"arrays one past the limit", arrays(json_depth_limit + 1), too_deep.c_str()},
        {"objects one past the limit", objects(json_depth_limit + 1), too_deep.c_str()},
        {"60,000 arrays", arrays(60000), too_deep.c_str()},
        {"60,000 objects", objects(60000), too_deep.c_str()},
        {"deep and then broken", std::string(60000, '[') + "}", too_deep.c_str()},
        {"brackets inside a text", R"({"a": ")" + std::string(60000, '[') + R"("})", ""},
        {"broken", "{\"a\": ", "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while "
                                "parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_json(c.text);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(parsed.ok()) << parsed.error();
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
    // The check on a built value has the same boundary as the one on text.
    EXPECT_TRUE(within_json_depth(nested_value(json_depth_limit)));
    EXPECT_FALSE(within_json_depth(nested_value(json_depth_limit + 1)));
}

TEST(JsonParse, PassesEveryEventToTheCallersWatch) {
    int keys = 0;
    auto parsed = parse_json(R"({"a": {"b": 1}, "c": [2]})", [&](int, Json::parse_event_t event, Json&) {
        // The comparison adds 1 for a key event, so a, b and c make 3. Returning true keeps the
        // value in the result.
        keys += event == Json::parse_event_t::key;
        return true;
    });
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(parsed->dump(), R"({"a":{"b":1},"c":[2]})");
}

TEST(Json, TextMemberIsEmptyUnlessTheMemberIsText) {
    struct Case {
        const char* json;
        const char* want;
    };
    // The last two inputs are not objects: a bare "k" and an array holding "k" must not be
    // mistaken for a member of that name.
    const Case cases[] = {
        {R"({"k":"texto"})", "texto"}, {R"({"k":""})", ""},   {R"({"k":null})", ""}, {R"({"k":7})", ""},
        {R"({"k":["a"]})", ""},        {R"({"j":"a"})", ""},  {R"("k")", ""},        {R"(["k"])", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_member(Json::parse(c.json), "k"), c.want) << c.json;
}
