/*
 * Checks how the client chooses its backend, builds a POST and turns what comes back into JSON or
 * an `ApiError`. The settings come from `backend.json` in the data folder, or from a built-in pair
 * when that file is missing or refused. `post_json` sends the key, an optional bearer token and
 * the body; its errors carry a code, a message, a status and the parsed body. The header test
 * works one layer lower, on the HTTP client itself.
 */
#include "account/internal.h"

#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using account::ApiError;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using BackendClientTest = BackendTest;

// A JSON array nested `levels` deep: enough to overflow the stack of whatever copied or printed it.
std::string nested(int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); }

// An unexpected success is recorded as a test failure and gives a blank error, so callers can go
// on with their checks without reading a failure that does not exist.
ApiError error_of(const Result<Json, ApiError>& result) {
    if (!result) return result.failure();
    ADD_FAILURE() << "expected an error, got " << result->dump();
    return {};
}

}  // namespace

TEST_F(BackendClientTest, ReadsBackendJsonStrictlyAndFallsBackToTheBuiltInPair) {
    const account::Backend builtin{std::string(account::default_backend_url),
                                   std::string(account::default_backend_anon_key)};
    // With this pair installed, a refused file shows up as the built-in values; without it the
    // load would give nothing, as the next test expects.
    account::set_builtin_backend_for_tests(builtin);
    const struct {
        const char* what;
        std::string text;
        account::Backend expected;
    } cases[] = {
        {"extra member, three slashes", R"({"url": "https://x.test///", "anon_key": " k ", "note": 1})", {"https://x.test", " k "}},
        {"array form", R"(["https://y.test/", "key"])", {"https://y.test", "key"}},
        {"empty key", R"({"url": "https://x.test", "anon_key": ""})", builtin},
        {"missing key", R"({"url": "https://x.test"})", builtin},
        {"empty url", R"({"url": "", "anon_key": "k"})", builtin},
        {"text after the object", R"({"url": "https://x.test", "anon_key": "k"} {})", builtin},
        {"member given twice", R"({"url": "https://x.test", "anon_key": "k", "url": "https://z.test"})", builtin},
        {"wrong type", R"({"url": "https://x.test", "anon_key": 5})", builtin},
        {"three-element array", R"(["https://x.test", "k", "m"])", builtin},
        {"not UTF-8", "{\"url\": \"https://x.test\", \"anon_key\": \"k\xff\"}", builtin},
        {"not JSON", "url=https://x.test", builtin},
        {"nested 60,000 levels deep", R"({"url": "https://x.test", "anon_key": "k", "x": )" + nested(60000) + "}", builtin},
        {"key holding CR/LF", R"({"url": "https://x.test", "anon_key": "k\r\nX-Injected: 1"})", builtin},
        {"key holding a LF", R"({"url": "https://x.test", "anon_key": "k\nX-Injected: 1"})", builtin},
        {"url holding CR/LF", R"({"url": "https://x.test/\r\nX-Injected: 1", "anon_key": "k"})", builtin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every turn overwrites the same file, so this relies on the load reading it afresh at
        // each call.
        write_text(data / "backend.json", c.text);
        auto backend = account::load_backend_config();
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->url, c.expected.url);
        EXPECT_EQ(backend->anon_key, c.expected.anon_key);
    }
    std::filesystem::remove(data / "backend.json");
    EXPECT_EQ(*account::load_backend_config(), builtin);
}

TEST_F(BackendClientTest, WithoutAnyBackendTheCommandsSaySoAndTheAccountIsInDeveloperMode) {
    // No built-in pair is set in this test, so removing the file leaves no source for a backend.
    std::filesystem::remove(data / "backend.json");
    EXPECT_FALSE(account::load_backend_config());
    // A missing backend is reported through `server`, not as an error, whereas the commands that
    // need one refuse.
    EXPECT_EQ(call("account_state").value(),
              (Json{{"server", false}, {"logged_in", false}, {"email", ""}, {"me", nullptr}, {"error", nullptr}}));
    const char* no_backend = "servidor de contas não configurado neste launcher";
    EXPECT_EQ(call("account_login", {{"email", email}, {"password", password}}).error(), no_backend);
    EXPECT_EQ(call("account_logout").error(), no_backend);
    EXPECT_EQ(call("community_products").error(), no_backend);
    EXPECT_EQ(call("community_reviews", {{"product", "relayo"}}).error(), no_backend);
    EXPECT_THAT(call("community_reviews", Json::object()).error(), StartsWith("invalid args `product`"))
        << "arguments are decoded before the backend is asked for";
    EXPECT_TRUE(backend.requests().empty());
}

TEST(ServerErrorText, TakesTheFirstStringMemberAndTranslatesFourSignInTexts) {
    // The first member that holds a string decides, even an empty one: an empty `message` hides a
    // usable `msg` and gives "". A member of another type is passed over, so 3 in `message` leads
    // on to "boom" in `error`. With no string at all, or no object, the text is built from the
    // status. Translation needs an exact match, so the lower-case "invalid login credentials"
    // passes through as it is.
    const struct {
        const char* what;
        const char* body;
        std::uint16_t status;
        const char* expected;
    } cases[] = {
        {"msg only", R"({"msg": "Invalid login credentials"})", 400, "e-mail ou senha incorretos"},
        {"not confirmed", R"({"error_description": "Email not confirmed"})", 400,
         "confirme seu e-mail (veja a caixa de entrada) antes de entrar"},
        {"registered", R"({"message": "User already registered"})", 422, "já existe uma conta com este e-mail"},
        {"short password", R"({"msg": "Password should be at least 6 characters."})", 422,
         "a senha precisa ter pelo menos 6 caracteres"},
        {"empty message decides", R"({"message": "", "msg": "Email not confirmed"})", 400, ""},
        {"non-string skipped", R"({"message": 3, "error": "boom"})", 500, "boom"},
        {"description before error", R"({"error": "invalid_grant", "error_description": "nope"})", 400, "nope"},
        {"not exact", R"({"msg": "invalid login credentials"})", 400, "invalid login credentials"},
        {"object error", R"({"error": {"x": 1}})", 502, "o servidor respondeu 502"},
        {"array", R"(["Invalid login credentials"])", 400, "o servidor respondeu 400"},
        {"null", "null", 503, "o servidor respondeu 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(account::server_error_text(Json::parse(c.body), c.status), c.expected);
    }
}

TEST_F(BackendClientTest, PostJsonSendsKeyTypeAndBearerWithASortedCompactBody) {
    backend.reply("POST", "/fn", Reply::json(200, Json{{"ok", true}}));
    // Replies are matched by path alone, so the query does not get in the way. The members are
    // given out of order on purpose, at both levels.
    auto answer = account::post_json(backend.url() + "/fn?x=1", fake(), std::nullopt,
                                     Json{{"zeta", 1}, {"alpha", Json{{"b", 2}, {"a", "ã"}}}});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, (Json{{"ok", true}}));

    (void)account::post_json(backend.url() + "/fn", fake(), std::string("tok-1"), Json::object());
    auto sent = backend.requests_to("/fn");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].query, "x=1");
    EXPECT_EQ(sent[0].header("apikey"), FakeBackend::anon_key);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("Authorization"));
    EXPECT_FALSE(sent[0].header("User-Agent"));
    // Keys come out sorted inside the nested object too, without spaces, and "ã" travels as UTF-8
    // and not as an escape.
    EXPECT_EQ(sent[0].body, R"({"alpha":{"a":"ã","b":2},"zeta":1})");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(sent[1].body, "{}");
}

TEST_F(BackendClientTest, PostJsonTurnsAnswersIntoValuesOrApiErrors) {
    backend.reply("POST", "/empty", Reply::empty(200));
    backend.reply("POST", "/html", Reply::bytes("<html>ok</html>", "text/html"));
    // A success whose body is empty or not JSON is still a success, with a null value; callers
    // that need members must check for that themselves.
    EXPECT_TRUE(account::post_json(backend.url() + "/empty", fake(), {}, {})->is_null());
    EXPECT_TRUE(account::post_json(backend.url() + "/html", fake(), {}, {})->is_null());

    backend.reply("POST", "/bad", Reply::json(400, Json{{"error", "invalid_grant"}, {"error_description", "x"}}));
    auto bad = error_of(account::post_json(backend.url() + "/bad", fake(), {}, {}));
    // `error` supplies the code while `error_description` wins as the message, and the whole body
    // is kept for callers that need more.
    EXPECT_EQ(bad.code, "invalid_grant");
    EXPECT_EQ(bad.message, "x");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["error"], "invalid_grant");

    auto bad_page = Reply::bytes("<html>Bad gateway</html>", "text/html");
    bad_page.status = 502;
    backend.reply("POST", "/gateway", bad_page);
    auto gateway = error_of(account::post_json(backend.url() + "/gateway", fake(), {}, {}));
    // An HTML error page yields neither code nor body, but the status survives and the message is
    // made from it.
    EXPECT_EQ(gateway.code, "");
    EXPECT_EQ(gateway.message, "o servidor respondeu 502");
    EXPECT_TRUE(gateway.body.is_null());
    EXPECT_EQ(gateway.status, 502);

    auto refused = error_of(account::post_json(FakeBackend::refused_url() + "/x", fake(), {}, {}));
    EXPECT_EQ(refused.code, "network");
    EXPECT_THAT(refused.message, StartsWith("sem conexão com o servidor ("));
    // Status 0 means that no HTTP answer arrived, which tells a connection failure apart from an
    // error the server sent.
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.body.is_null());
}

TEST_F(BackendClientTest, AnswersNestedTooDeeplyAreNotTaken) {
    // A token answer that would do, but for one member nested 60,000 levels deep.
    backend.reply("POST", "/auth/v1/token",
                  Reply::bytes(R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600, )"
                               R"("user": {"id": "u", "email": "ana@example.com"}, "extra": )" + nested(60000) + "}",
                               "application/json"));
    // The nested part makes the whole answer count as null, so the valid tokens beside it are not
    // used and nothing is stored.
    EXPECT_EQ(call("account_login", {{"email", email}, {"password", password}}).error(), "resposta inesperada do servidor");
    EXPECT_FALSE(stored_item());

    auto deep_error = Reply::bytes(R"({"msg": "recusado", "extra": )" + nested(60000) + "}", "application/json");
    deep_error.status = 400;
    backend.reply("POST", "/deep", deep_error);
    auto refused = error_of(account::post_json(backend.url() + "/deep", fake(), {}, {}));
    // The readable "recusado" is lost with the rest of the body: a refused body is not searched
    // for a message.
    EXPECT_EQ(refused.message, "o servidor respondeu 400");
    EXPECT_TRUE(refused.body.is_null());
}

TEST_F(BackendClientTest, NeverSendsAHeaderHoldingAControlCharacter) {
    // Covers CR and LF together and alone, NUL and DEL. The NUL value is built with its length, 3,
    // because a plain C string would end after "k".
    const std::vector<std::string> values = {"k\r\nX-Injected: 1", "k\nX-Injected: 1", "k\rX", std::string("k\0x", 3), "k\x7f"};
    for (const auto& value : values) {
        SCOPED_TRACE(::testing::PrintToString(value));
        platform::HttpRequest request;
        request.method = "POST";
        request.url = backend.url() + "/fn";
        request.headers = {{"apikey", value}};
        auto sent = platform::build_agent().send(request);
        ASSERT_FALSE(sent.ok());
        // The error names the header but leaves out its value. When the name itself is bad, as
        // below, the name is left out too, so no control character reaches the message.
        EXPECT_EQ(sent.error(), "cabeçalho HTTP com caractere de controle recusado: apikey");
    }
    platform::HttpRequest request;
    request.url = backend.url() + "/fn";
    request.headers = {{"X-Bad\r\nX-Injected", "1"}};
    EXPECT_EQ(platform::build_agent().send(request).error(), "cabeçalho HTTP com caractere de controle recusado");
    EXPECT_TRUE(backend.requests_to("/fn").empty());
    // A plain value still goes out.
    request.headers = {{"apikey", "k v"}};
    EXPECT_TRUE(platform::build_agent().send(request).ok());
    // The log was not cleared, so a count of one also shows that the refused requests never left
    // the client.
    EXPECT_EQ(backend.requests_to("/fn").size(), 1u);
}

TEST_F(BackendClientTest, AbandonsSilentServersAndBodiesThatStallAtTheOverallLimit) {
    // Both limits lie well below the five-second delay, so the client gives up long before the
    // silent server would reply.
    platform::set_http_timeouts_for_tests(std::chrono::milliseconds(2000), std::chrono::milliseconds(400));
    auto silent = Reply::json(200, Json::object());
    silent.delay = std::chrono::seconds(5);
    backend.reply("POST", "/silent", silent);
    auto none = error_of(account::post_json(backend.url() + "/silent", fake(), {}, {}));
    EXPECT_EQ(none.code, "network");
    EXPECT_EQ(none.status, 0);

    // Here the status and headers arrive but the body does not. The status already decides the
    // outcome, so a stalled body is treated like an empty one: null on success, and the generic
    // status text for the 500 below.
    Reply stalled;
    stalled.stall_body = true;
    backend.reply("POST", "/stall-ok", stalled);
    auto ok = account::post_json(backend.url() + "/stall-ok", fake(), {}, {});
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok->is_null());

    stalled.status = 500;
    backend.reply("POST", "/stall-err", stalled);
    auto err = error_of(account::post_json(backend.url() + "/stall-err", fake(), {}, {}));
    EXPECT_EQ(err.status, 500);
    EXPECT_TRUE(err.body.is_null());
    EXPECT_EQ(err.message, "o servidor respondeu 500");
}

TEST_F(BackendClientTest, FollowsAtMostFiveRedirects) {
    // Each hop points to the one below it, so the number in the path is the count of redirects:
    // /hop5 goes 5, 4, 3, 2, 1, 0 and arrives after five, while /hop6 needs a sixth.
    for (int i = 1; i <= 6; ++i) {
        Reply hop = Reply::empty(307);
        hop.headers = {{"Location", "/hop" + std::to_string(i - 1)}};
        backend.reply("POST", "/hop" + std::to_string(i), hop);
    }
    backend.reply("POST", "/hop0", Reply::json(200, Json{{"arrived", true}}));
    auto five = account::post_json(backend.url() + "/hop5", fake(), {}, Json{{"a", 1}});
    ASSERT_TRUE(five.ok());
    EXPECT_EQ((*five)["arrived"], true);
    // A 307 keeps the method and the body, so the last server must receive the original JSON.
    EXPECT_EQ(backend.requests_to("/hop0").at(0).body, R"({"a":1})");

    auto six = error_of(account::post_json(backend.url() + "/hop6", fake(), {}, {}));
    // Running out of redirects is reported as a network failure, not as the 307 that was last
    // received.
    EXPECT_EQ(six.code, "network");
}

TEST(HttpClient, CarriesTheBuiltInRootList) {
    auto roots = platform::builtin_root_certificates();
    EXPECT_THAT(std::string(roots.substr(0, 200)), HasSubstr("-----BEGIN CERTIFICATE-----"));
    // The sizes agree only where this system file exists and matches the list that was built in;
    // `file_size` throws when the file is absent.
    EXPECT_EQ(roots.size(), std::filesystem::file_size("/etc/ssl/certs/ca-certificates.crt"));
}

