/*
 * Checks that three commands reject an argument nested 60000 levels deep, far past the limit of
 * 256, with the depth text and not a type error.
 */
#include "support/answers.h"
#include "support/nested_json.h"

#include <gtest/gtest.h>

namespace zrt::testing {
namespace {

TEST(Dispatcher, RefusesArgumentsNestedTooDeeplyInEveryClass) {
    for (const char* name : {"open_link", "launcher_update_check", "community_reviews"}) {
        SCOPED_TRACE(name);
        Json args = Json::object();
        args["which"] = nested_value(60000);
        EXPECT_EQ(rejection_of(name, args), "JSON aninhado demais (mais de 256 níveis)");
    }
}

}  // namespace
}  // namespace zrt::testing
