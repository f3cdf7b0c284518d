#include "base/json.h"
#include "support/answers.h"

#include <gtest/gtest.h>

using namespace zrt;

namespace {

// A value `levels` deep, built without recursion (a deep copy would overflow the test's own stack).
Json nested_value(int levels) {
    Json value = Json::array();
    for (int i = 1; i < levels; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

}  // namespace

TEST(Dispatcher, RefusesArgumentsNestedTooDeeplyInEveryClass) {
    for (const char* name : {"open_link", "launcher_update_check", "community_reviews"}) {
        SCOPED_TRACE(name);
        Json args = Json::object();
        args["which"] = nested_value(60000);
        EXPECT_EQ(zrt::testing::rejection_of(name, args), "JSON aninhado demais (mais de 256 níveis)");
    }
}
