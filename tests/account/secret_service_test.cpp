/*
 * Runs the session store against a real Secret Service through libsecret. One session goes through
 * absent, saved, updated and deleted, and `secret-tool` looks at the item from outside to confirm
 * the attributes and text that other clients see.
 */
#include "account/internal.h"

#include "platform/process.h"
#include "platform/secret_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zrt;
using namespace zrt::testing;

namespace {

// What another Secret Service client finds under the item's service and account attributes.
std::string lookup_with_secret_tool(const std::string& account) {
    // A failed run gives the same empty text as a missing item. The final check for an empty
    // result therefore leans on the earlier lookup, which had to return the full session.
    auto run = platform::run_captured("secret-tool", {"lookup", "service", std::string(account::session_service), "account", account});
    return run ? run->out : std::string();
}

}  // namespace

// Runs only inside tests/account/with_secret_service.sh, which starts a private Secret Service.
TEST(LibsecretStore, KeepsTheSessionAsAnItemWithServiceAndAccountAttributes) {
    if (!std::getenv("ZRT_SECRET_SERVICE")) GTEST_SKIP() << "needs a private Secret Service";
    TempDir data;
    ScopedEnv data_env("ZRT_DATA_DIR", data.path().c_str());
    platform::set_secret_store_for_tests(&platform::libsecret_store());
    account::reset_session_cache_for_tests();
    const std::string location = account::session_location();
    const account::Session session{"acc", "ref", 1800000000, "ana@example.com", "user-ana"};

    EXPECT_FALSE(account::load_session(location));
    ASSERT_TRUE(account::save_session(location, session).ok());
    // Dropping the cache forces the next load to read the service; otherwise it could pass on what
    // the save left in memory.
    account::reset_session_cache_for_tests();
    EXPECT_EQ(account::load_session(location), session);
    EXPECT_EQ(lookup_with_secret_tool(location), account::session_to_text(session));

    account::Session refreshed = session;
    refreshed.access_token = "acc-2";
    ASSERT_TRUE(account::save_session(location, refreshed).ok()) << "an existing item is updated";
    account::reset_session_cache_for_tests();
    EXPECT_EQ(account::load_session(location), refreshed);

    // The location doubles as the item's account attribute, so this deletes just the item made
    // here.
    account::keychain_delete(location);
    account::reset_session_cache_for_tests();
    EXPECT_FALSE(account::load_session(location));
    EXPECT_EQ(lookup_with_secret_tool(location), "");
    platform::set_secret_store_for_tests(nullptr);
}
