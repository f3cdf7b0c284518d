/*
 * Runs the account commands and the session functions beneath them against a local fake backend,
 * checking the answer given back, the requests the backend recorded and what the secret store
 * holds. A test scripts replies by method and path, then plants a session with `store_session`,
 * whose argument is the seconds left before expiry, so the refresh rule is reached without a
 * login. The store and the request log live through a whole test: steps depend on what earlier
 * ones left, and counts add up until cleared.
 */
#include "account/internal.h"

#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <gmock/gmock.h>

#include <thread>

using namespace zrt;
using namespace zrt::testing;
using ::testing::StartsWith;

namespace {

using AuthTest = BackendTest;

// Doubles as the expected value, since the `me` answer must come back unchanged from the commands
// that fetch it.
const Json me_answer = {{"products", Json::array({Json{{"id", "relayo"}, {"name", "Relayo"}, {"kind", "plugin"}}})}};

}  // namespace

TEST_F(AuthTest, LoginStoresTheSessionAndAccountStateReadsMe) {
    backend.set_me(me_answer);
    // Having no session is a normal state: `error` stays null and the answer is made without the
    // network.
    EXPECT_EQ(call("account_state").value(),
              (Json{{"server", true}, {"logged_in", false}, {"email", ""}, {"me", nullptr}, {"error", nullptr}}));
    EXPECT_TRUE(backend.requests().empty()) << "no session, no request";

    // The e-mail is trimmed and the password is not: the leading space makes " segredo1" a
    // different password, so this login fails, while the same untrimmed e-mail succeeds below.
    auto login = call("account_login", {{"email", "  ana@example.com\n"}, {"password", " segredo1"}});
    EXPECT_EQ(login.error(), "e-mail ou senha incorretos") << "the password is sent as typed";
    EXPECT_FALSE(stored_item());

    ASSERT_EQ(call("account_login", {{"email", "  ana@example.com\n"}, {"password", "segredo1"}}).value(), email);
    auto sent = backend.requests_to("/auth/v1/token").back();
    EXPECT_EQ(sent.query, "grant_type=password");
    EXPECT_EQ(sent.body, R"({"email":"ana@example.com","password":"segredo1"})");
    EXPECT_FALSE(sent.header("Authorization"));

    auto item = stored_item();
    ASSERT_TRUE(item);
    auto session = account::session_from_text(*item);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->email, email);
    EXPECT_EQ(session->user_id, "user-ana");
    // The stored expiry is an absolute time, now plus the 3600 seconds granted; five seconds of
    // slack absorb the time the login itself takes.
    EXPECT_NEAR(double(session->expires_at), double(account::unix_now() + 3600), 5);

    EXPECT_EQ(call("account_state").value(),
              (Json{{"server", true}, {"logged_in", true}, {"email", email}, {"me", me_answer}, {"error", nullptr}}));
    auto me = backend.requests_to("/functions/v1/api/me").back();
    EXPECT_EQ(me.header("Authorization"), "Bearer " + session->access_token);
    EXPECT_EQ(me.body, "{}");
}

TEST_F(AuthTest, SignUpStoresASessionOnlyWhenNoConfirmationIsNeeded) {
    backend.set_confirm_signups(true);
    EXPECT_EQ(call("account_signup", {{"email", " bia@example.com "}, {"password", "123456"}}).value(),
              "Conta criada. Confirme pelo link que enviamos para o seu e-mail e depois entre.");
    // Counting writes is stricter than looking for an item, because a session written and then
    // removed would show up here too.
    EXPECT_EQ(platform::memory_secret_store().writes(), 0u);
    EXPECT_FALSE(stored_item());
    EXPECT_EQ(call("account_login", {{"email", "bia@example.com"}, {"password", "123456"}}).error(),
              "confirme seu e-mail (veja a caixa de entrada) antes de entrar");

    // The first half already created bia, though unconfirmed, so signing up again is a duplicate.
    // The refused short password creates nothing, which is why caio's address is still free for
    // the last sign-up.
    backend.set_confirm_signups(false);
    EXPECT_EQ(call("account_signup", {{"email", "bia@example.com"}, {"password", "123456"}}).error(),
              "já existe uma conta com este e-mail");
    EXPECT_EQ(call("account_signup", {{"email", "caio@example.com"}, {"password", "123"}}).error(),
              "a senha precisa ter pelo menos 6 caracteres");
    EXPECT_EQ(call("account_signup", {{"email", "caio@example.com"}, {"password", "123456"}}).value(), "Conta criada.");
    ASSERT_TRUE(stored_item());
    EXPECT_EQ(account::session_from_text(*stored_item())->email, "caio@example.com");
}

TEST_F(AuthTest, RecoverySendsTheTrimmedAddressAndTouchesNoSession) {
    EXPECT_TRUE(call("account_recover", {{"email", "\tana@example.com "}}).value().is_null());
    auto sent = backend.requests_to("/auth/v1/recover");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"email":"ana@example.com"})");
    EXPECT_EQ(platform::memory_secret_store().writes() + platform::memory_secret_store().removals(), 0u);

    point_at(FakeBackend::refused_url());
    // Only the start is compared, as the text inside the parentheses depends on how the connection
    // failed.
    EXPECT_THAT(call("account_recover", {{"email", "ana@example.com"}}).error(), StartsWith("sem conexão com o servidor ("));
}

TEST_F(AuthTest, LogoutAlwaysEndsWithoutASession) {
    auto session = store_session(3600);
    EXPECT_TRUE(call("account_logout").value().is_null());
    auto sent = backend.requests_to("/auth/v1/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + session.access_token);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_FALSE(stored_item());

    backend.clear_requests();
    // Without a session no request goes out, yet the store is still told to delete. That makes two
    // removals over both calls; clearing the request log does not reset this count.
    EXPECT_TRUE(call("account_logout").value().is_null());
    EXPECT_TRUE(backend.requests().empty()) << "nothing to tell the backend without a session";
    EXPECT_EQ(platform::memory_secret_store().removals(), 2u);

    store_session(3600);
    point_at(FakeBackend::refused_url());
    EXPECT_TRUE(call("account_logout").value().is_null());
    EXPECT_FALSE(stored_item()) << "offline logout still forgets the session";
    EXPECT_FALSE(call("account_state").value()["logged_in"].get<bool>());
}

TEST_F(AuthTest, RefreshesOnlyWithinSixtySecondsOfExpiry) {
    // The clock is frozen because the test sits on the boundary: if one second passed after
    // `store_session(61)`, 60 would be left and the session would be refreshed.
    account::set_unix_now_for_tests(account::unix_now());
    auto fresh = store_session(61);
    auto kept = account::valid_session(fake(), location());
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, fresh);
    EXPECT_TRUE(backend.requests_to("/auth/v1/token").empty());

    auto due = store_session(60);
    auto refreshed = account::valid_session(fake(), location());
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    auto sent = backend.requests_to("/auth/v1/token");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "grant_type=refresh_token");
    EXPECT_EQ(sent[0].body, Json({{"refresh_token", due.refresh_token}}).dump());
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_NE(refreshed->access_token, due.access_token);
    // The new pair must be stored as well as returned, or the next call would start again from the
    // old refresh token.
    EXPECT_EQ(account::load_session(location()), *refreshed);
}

TEST_F(AuthTest, ARefreshAnswerWithoutUserOrLifetimeKeepsTheEmailAndLastsAnHour) {
    store_session(10);
    // A negative, a fractional and an absent lifetime are all unusable and fall back to 3600
    // seconds. The null entry only marks the turn that leaves the member out.
    for (Json expires_in : {Json(-5), Json(1.5), Json()}) {
        SCOPED_TRACE(expires_in.dump());
        Json answer = {{"access_token", "new-access"}, {"refresh_token", "new-refresh"}};
        if (!expires_in.is_null()) answer["expires_in"] = expires_in;
        backend.reply("POST", "/auth/v1/token", Reply::json(200, answer));
        // Each turn ends with a session good for an hour, so it is set back to expired here;
        // otherwise the next turn would send no refresh.
        Json expired = Json::parse(account::session_to_text(*account::load_session(location())));
        expired["expires_at"] = account::unix_now();
        ASSERT_TRUE(account::keychain_write(location(), expired.dump()).ok());

        auto session = account::valid_session(fake(), location());
        ASSERT_TRUE(session.ok()) << session.error();
        EXPECT_EQ(session->access_token, "new-access");
        EXPECT_EQ(session->email, email);
        EXPECT_EQ(session->user_id, "");
        EXPECT_NEAR(double(session->expires_at), double(account::unix_now() + 3600), 5);
    }
}

TEST_F(AuthTest, ConcurrentCallsShareOneRefresh) {
    backend.set_me(me_answer);
    store_session(60);
    // The delay keeps the first refresh under way while the other threads arrive, so that they
    // have to wait for it instead of finding it finished.
    backend.delay("POST", "/auth/v1/token", std::chrono::milliseconds(300));

    // The vector has its full size before a thread starts, so the captured references stay valid.
    // Each thread fills its own slot, and slots are read only after the joins.
    std::vector<std::optional<Result<Json, account::ApiError>>> answers(3);
    std::vector<std::thread> callers;
    for (auto& answer : answers)
        callers.emplace_back([&] { answer = account::call_api_function(fake(), location(), "me", Json::object()); });
    for (auto& caller : callers) caller.join();

    for (const auto& answer : answers) {
        ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error() : "no answer");
        EXPECT_EQ(**answer, me_answer);
    }
    EXPECT_EQ(backend.requests_to("/auth/v1/token").size(), 1u);
    EXPECT_EQ(backend.requests_to("/functions/v1/api/me").size(), 3u);
    ASSERT_TRUE(account::load_session(location()));
}

TEST_F(AuthTest, ARefusedRefreshLogsOutOnlyOn400And401) {
    // Only 400 and 401 count as a verdict on the refresh token. Other failures keep the session
    // for a later try and pass on the server's own text.
    const struct {
        int status;
        bool logged_out;
    } cases[] = {{400, true}, {401, true}, {403, false}, {429, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Stored anew each turn, because the 400 and 401 cases delete it; 30 seconds left is
        // inside the refresh window.
        store_session(30);
        backend.reply("POST", "/auth/v1/token", Reply::json(c.status, Json{{"error_description", "no"}}));
        Json state = call("account_state").value();
        EXPECT_EQ(state["logged_in"], !c.logged_out);
        // The e-mail is reported even when the session has just been dropped.
        EXPECT_EQ(state["email"], email);
        EXPECT_TRUE(state["me"].is_null());
        EXPECT_EQ(state["error"], c.logged_out ? "sua sessão expirou; entre de novo" : "no");
        EXPECT_EQ(stored_item().has_value(), !c.logged_out);
    }
}

TEST_F(AuthTest, AnOfflineRefreshKeepsTheSession) {
    auto session = store_session(0);
    point_at(FakeBackend::refused_url());
    Json state = call("account_state").value();
    EXPECT_TRUE(state["logged_in"].get<bool>());
    EXPECT_THAT(state["error"].get<std::string>(), StartsWith("sem conexão com o servidor ("));
    EXPECT_EQ(account::load_session(location()), session);

    auto offline = account::call_api_function({FakeBackend::refused_url(), FakeBackend::anon_key}, location(), "me", {});
    ASSERT_FALSE(offline);
    const auto& error = offline.failure();
    // The code and the 401 are set by the client, as no server answered. Only the message
    // separates a failed refresh from having no session at all, which is the case after the delete
    // below.
    EXPECT_EQ(error.code, "no_session");
    EXPECT_EQ(error.status, 401);
    EXPECT_THAT(error.message, StartsWith("sem conexão com o servidor ("));

    account::keychain_delete(location());
    auto none = account::call_api_function(fake(), location(), "me", {}).failure();
    EXPECT_EQ(none.message, "faça login");
}

TEST_F(AuthTest, ATokenAnswerWithoutTokensIsUnexpected) {
    backend.reply("POST", "/auth/v1/token", Reply::json(200, Json{{"access_token", "only"}}));
    EXPECT_EQ(call("account_login", {{"email", email}, {"password", password}}).error(), "resposta inesperada do servidor");
    // Login and refresh share this path, so the scripted reply without a refresh token serves
    // both. An unusable answer must not cost the user the session already stored.
    auto session = store_session(5);
    EXPECT_EQ(account::valid_session(fake(), location()).error(), "resposta inesperada do servidor");
    EXPECT_EQ(account::load_session(location()), session);
}
