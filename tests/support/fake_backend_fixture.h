/*
 * Gives each test a backend running in its own process on loopback, plus account state reset to a
 * known start. Members are built before SetUp runs, so the folder, the environment variable and
 * the listening port exist when backend.json is written. Tests then seed a session and compare it
 * with what the secret store holds.
 */
#pragma once

#include "account/account.h"
#include "account/internal.h"
#include "platform/http.h"
#include "platform/secret_store.h"
#include "support/fake_backend.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace zrt::testing {

// A data folder whose backend.json points at a loopback fake backend, an empty in-memory secret
// store, a cold session cache, and one confirmed user (ana@example.com / segredo1).
class BackendTest : public ::testing::Test {
protected:
    static constexpr const char* email = "ana@example.com";
    static constexpr const char* password = "segredo1";

    void SetUp() override {
        account::set_builtin_backend_for_tests(std::nullopt);
        platform::set_secret_store_for_tests(nullptr);
        platform::memory_secret_store().clear();
        account::reset_session_cache_for_tests();
        platform::set_http_timeouts_for_tests({}, {});
        point_at(backend.url());
        // store_session relies on this user by default, because issue_tokens needs an existing
        // one.
        backend.add_user(FakeUser{email, password, "user-ana", true});
    }

    void TearDown() override {
        account::set_builtin_backend_for_tests(std::nullopt);
        account::set_unix_now_for_tests(std::nullopt);
        platform::set_http_timeouts_for_tests({}, {});
        account::reset_session_cache_for_tests();
    }

    // Only the address varies; the key stays the fake's, and fake() keeps returning the fake's own
    // address.
    void point_at(const std::string& url) {
        write_text(data / "backend.json", Json{{"url", url}, {"anon_key", FakeBackend::anon_key}}.dump());
    }

    account::Backend fake() const { return {backend.url(), FakeBackend::anon_key}; }
    std::string location() const { return account::session_location(); }

    // Stores a session the fake accepts, expiring `seconds_left` from now.
    account::Session store_session(std::uint64_t seconds_left, const std::string& who = email) {
        auto tokens = backend.issue_tokens(who);
        // The lifetime is unsigned and added to the current time: at 1000, 60 gives 1060 and 0
        // gives 1000.
        account::Session session{tokens.access_token, tokens.refresh_token, account::unix_now() + seconds_left,
                                 tokens.email, tokens.user_id};
        // EXPECT does not stop the test, so the session is returned even if saving failed.
        EXPECT_TRUE(account::save_session(location(), session).ok());
        return session;
    }

    std::optional<std::string> stored_item() {
        return platform::memory_secret_store().read(std::string(account::session_service), location());
    }

    TempDir data;
    // Must stay declared after `data`, whose path its initializer reads.
    ScopedEnv data_env{"ZRT_DATA_DIR", data.path().c_str()};
    FakeBackend backend;
};

}  // namespace zrt::testing
