/*
 * Checks version parsing, ordering and the stricter yes-or-no test for version text. Ordering is
 * checked on neighbours of one ascending list, while the refusals run through lists of malformed
 * texts.
 */
#include "base/version.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace zrt::testing {
namespace {

TEST(SemVer, OrdersReleasesAndPreReleasesByPrecedence) {
    // Each version is lower than the next.
    const char* ascending[] = {"0.9.0",        "0.10.0",       "0.24.1-alpha", "0.24.1-alpha.1", "0.24.1-alpha.beta",
                               "0.24.1-beta",  "0.24.1-beta.2", "0.24.1-beta.11", "0.24.1-rc.1", "0.24.1",
                               "0.24.2",       "1.0.0"};
    // Both directions are compared. Numbers count as numbers, so 0.9.0 is below 0.10.0 and beta.2
    // below beta.11, and a pre-release is below its release.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto a = SemVer::parse(ascending[i]), b = SemVer::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a < *b);
        EXPECT_FALSE(*b < *a);
    }
    // A leading v is accepted by parse, and build metadata plays no part in equality.
    EXPECT_TRUE(*SemVer::parse("v0.24.1+build.5") == *SemVer::parse("0.24.1"));
}

TEST(SemVer, RefusesTextThatIsNotAVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+", " 1.2.3",
                             "latest", "-1.2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SemVer::parse(text));
    }
}

TEST(SemVer, SemanticVersionTextHasNoLeadingV) {
    for (const char* good : {"0.24.1", "1.0.0-rc.1", "1.0.0-alpha+001", "10.20.30"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(is_semantic_version(good));
    }
    // "v1.0.0" is refused here although SemVer::parse accepts a leading v.
    for (const char* bad : {"", "1.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "1.0.0+", "1..0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_semantic_version(bad));
    }
}

}  // namespace
}  // namespace zrt::testing
