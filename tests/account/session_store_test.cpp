/*
 * Fixes the text form of a stored session and the behaviour of the cache in front of the secret
 * store. The record tests only convert between `Session` and text. The store tests use the
 * in-memory store, whose read and write counters reveal whether a call was answered from the
 * cache.
 */
#include "account/internal.h"

#include "platform/secret_store.h"
#include "support/fake_backend_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using account::Session;

namespace {

using SessionStoreTest = BackendTest;

const Session sample{"acc", "ref", 1700000000, "ana@example.com", "user-ana"};

}  // namespace

TEST(SessionRecord, IsStoredCompactInFieldOrder) {
    // Comparing the exact text means a reordered member or an added space fails, even though it
    // would still parse.
    EXPECT_EQ(account::session_to_text(sample),
              R"({"access_token":"acc","refresh_token":"ref","expires_at":1700000000,"email":"ana@example.com","user_id":"user-ana"})");
    EXPECT_EQ(account::session_from_text(account::session_to_text(sample)), sample);
}

TEST(SessionRecord, ReadsOnlyAWholeValidRecord) {
    // Unknown members are ignored, and an array of the five values in field order is accepted. The
    // expiry must be a whole number from 0 up that fits 64 bits: 18446744073709551616 is 2^64, one
    // past the largest unsigned value.
    const struct {
        const char* what;
        const char* text;
        bool valid;
    } cases[] = {
        {"sixth member", R"({"access_token":"a","refresh_token":"r","expires_at":5,"email":"","user_id":"","x":1})", true},
        {"array form", R"(["a","r",5,"e","u"])", true},
        {"white space around", " \n{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_at\":0,\"email\":\"\",\"user_id\":\"\"}\n", true},
        {"empty object", "{}", false},
        {"without user_id", R"({"access_token":"a","refresh_token":"r","expires_at":5,"email":""})", false},
        {"negative expiry", R"({"access_token":"a","refresh_token":"r","expires_at":-1,"email":"","user_id":""})", false},
        {"fractional expiry", R"({"access_token":"a","refresh_token":"r","expires_at":1.5,"email":"","user_id":""})", false},
        {"too large expiry", R"({"access_token":"a","refresh_token":"r","expires_at":18446744073709551616,"email":"","user_id":""})", false},
        {"number token", R"({"access_token":1,"refresh_token":"r","expires_at":5,"email":"","user_id":""})", false},
        {"member twice", R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_at":5,"email":"","user_id":""})", false},
        {"text after", R"({"access_token":"a","refresh_token":"r","expires_at":5,"email":"","user_id":""} x)", false},
        {"four-element array", R"(["a","r",5,"e"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(account::session_from_text(c.text).has_value(), c.valid);
    }
}

TEST_F(SessionStoreTest, KeepsOneCachedEntryInFrontOfTheStore) {
    auto& store = platform::memory_secret_store();
    ASSERT_TRUE(account::save_session(location(), sample).ok());
    EXPECT_EQ(store.writes(), 1u);
    // Makes the first load below go to the store; the second is then served from the cache, so two
    // loads cost one read.
    account::reset_session_cache_for_tests();

    EXPECT_EQ(account::load_session(location()), sample);
    EXPECT_EQ(account::load_session(location()), sample);
    EXPECT_EQ(store.reads(), 1u);

    ASSERT_TRUE(account::save_session(location(), sample).ok());
    EXPECT_EQ(store.writes(), 1u) << "an identical session is not written again";

    account::keychain_delete(location());
    EXPECT_FALSE(account::load_session(location()));
    EXPECT_EQ(store.reads(), 1u) << "a deleted item reads as absent without asking the store";
    // The session equals the last one saved, but the delete came between, so skipping this write
    // as a duplicate would lose it.
    ASSERT_TRUE(account::save_session(location(), sample).ok());
    EXPECT_EQ(store.writes(), 2u);
}

TEST_F(SessionStoreTest, AnUnreadableItemIsNoSessionAndStaysInPlace) {
    auto& store = platform::memory_secret_store();
    // Written straight to the store, past `save_session`, because `{}` is valid JSON that lacks
    // the required members.
    ASSERT_TRUE(store.write(std::string(account::session_service), location(), "{}").ok());
    EXPECT_FALSE(account::load_session(location()));
    EXPECT_EQ(*stored_item(), "{}");
}

TEST_F(SessionStoreTest, AFailedWriteKeepsThePreviousSession) {
    ASSERT_TRUE(account::save_session(location(), sample).ok());
    platform::memory_secret_store().fail_writes_with("coleção trancada");
    Session other = sample;
    other.access_token = "acc-2";
    auto saved = account::save_session(location(), other);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "não foi possível guardar a sessão nas Chaves do macOS: coleção trancada");
    // The cache must not take the new session before the write succeeds, or this load would return
    // `acc-2`.
    EXPECT_EQ(account::load_session(location()), sample);
}

TEST_F(SessionStoreTest, AnotherDataFolderIsAnotherSession) {
    ASSERT_TRUE(account::save_session(location(), sample).ok());
    TempDir other;
    {
        // The variable is restored at the end of the block, which brings back the first location.
        ScopedEnv moved("ZRT_DATA_DIR", other.path().c_str());
        EXPECT_EQ(account::session_location(), (other.path() / "session.bin").string());
        EXPECT_FALSE(account::load_session(account::session_location()));
    }
    auto reads = platform::memory_secret_store().reads();
    EXPECT_EQ(account::load_session(location()), sample);
    // The cache holds a single entry, and looking up the other location replaced it even though
    // nothing was found there. Returning therefore costs exactly one read.
    EXPECT_EQ(platform::memory_secret_store().reads(), reads + 1) << "switching back asks the store again";
}
