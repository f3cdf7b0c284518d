/*
 * Exercises Result and ZRT_TRY with small functions that call one another, showing how a value is
 * unwrapped and how a failure leaves the calling function. A second error type checks that more
 * than a message survives the trip.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace zrt::testing {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
    return c - '0';
}

Result<void> check_even(int n) {
    if (n % 2) return fail("odd");
    return success();
}

// Each step's value comes out of ZRT_TRY; the first failure is the whole answer.
Result<int> sum_of_even_digits(std::string_view text) {
    int sum = 0;
    for (char c : text) {
        int digit = ZRT_TRY(parse_digit(c));
        ZRT_TRY(check_even(digit));
        sum += digit;
    }
    return sum;
}

struct Refusal {
    std::string message;
    int status = 0;
};

// The Refusal converts straight to a failed result, without fail().
Result<std::string, Refusal> refuse(int status) { return Refusal{"recusado", status}; }
// The failure passes from a string result to an int result, so only the error type has to agree.
Result<int, Refusal> length_or_refusal(int status) { return static_cast<int>(ZRT_TRY(refuse(status)).size()); }

TEST(Result, TryYieldsTheValueOrReturnsTheFirstFailure) {
    EXPECT_EQ(*sum_of_even_digits("2468"), 20);
    // The x ends the loop, so the 8 is not looked at.
    EXPECT_EQ(sum_of_even_digits("24x8").error(), "not a digit: x");
    EXPECT_EQ(sum_of_even_digits("2438").error(), "odd");
}

TEST(Result, AnotherErrorTypeTravelsWhole) {
    auto r = length_or_refusal(401);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().status, 401);
    EXPECT_EQ(r.error(), "recusado");
}

}  // namespace
}  // namespace zrt::testing
