#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace zrt::testing {
namespace {

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    const struct { std::string in; const char* out; } cases[] = {
        {"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""}, {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(base64_encode(c.in), c.out);
    }
}

}  // namespace
}  // namespace zrt::testing
