/*
 * Runs the community commands by name against a fake backend and checks two sides of them: the
 * answer or error text the caller gets, and the HTTP requests the backend recorded. A test
 * prepares rows, a session or a scripted reply, makes the call and then reads the recording.
 * Requests add up over a test, so clear_requests comes before a call whose requests are to be
 * counted alone. Checks made before sending are proved by an empty recording.
 */
#include "community/community.h"

#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::StartsWith;

namespace {

// Adds the check shared by the table calls: one request, the anon key as apikey, and a bearer that
// tells whether the call was made anonymously or for a user.
class CommunityTest : public BackendTest {
protected:
    // The one request sent to a table, checked for the headers every table call carries.
    RecordedRequest only_request_to(const std::string& table, const std::string& bearer) {
        // Filtered by table, so a command that also asks other tables still passes the count.
        auto sent = backend.requests_to("/rest/v1/" + table);
        EXPECT_EQ(sent.size(), 1u) << table;
        // EXPECT_EQ does not end the function, so an empty list has to leave here before sent[0]
        // is read.
        if (sent.empty()) return {};
        EXPECT_EQ(sent[0].header("apikey"), FakeBackend::anon_key);
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + bearer);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
        return sent[0];
    }
};

}  // namespace

TEST_F(CommunityTest, ProductsAreReadWithTheAnonKey) {
    Json rows = Json::array({Json{{"id", "relayo"}, {"name", "Relayo"}, {"coming_soon", false}}});
    backend.set_products(rows);
    EXPECT_EQ(call("community_products").value(), rows);
    auto sent = only_request_to("products_public", FakeBackend::anon_key);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.query, "select=id,name,tagline,coming_soon,kind,bundle_id&order=sort");
    EXPECT_FALSE(sent.header("Prefer"));
    EXPECT_EQ(sent.body, "");
}

TEST_F(CommunityTest, ReviewsComeInThreeCallsAndTheOwnOneIsOptional) {
    // Two reviews of one product: an approved one by somebody else and a pending one by the user
    // who logs in below.
    backend.add_review({{"product_id", "relayo"}, {"user_id", "user-x"}, {"rating", 4}, {"body", "muito bom mesmo"},
                        {"display_name", "Xu"}, {"status", "aprovada"}});
    backend.add_review({{"product_id", "relayo"}, {"user_id", "user-ana"}, {"rating", 5}, {"body", "excelente demais"},
                        {"display_name", "Ana"}, {"status", "pendente"}});

    Json logged_out = call("community_reviews", {{"product", "relayo"}}).value();
    EXPECT_EQ(logged_out["list"].size(), 1u);
    // The pending 5 stays out of the figures; with it the total would be 2 and the average 4.5.
    EXPECT_EQ(logged_out["stats"], (Json{{"total", 1}, {"average", 4.0}}));
    EXPECT_TRUE(logged_out["mine"].is_null());

    auto session = store_session(3600);
    // Drops the requests of the logged-out call, so that the count of three below covers one call.
    backend.clear_requests();
    Json mine = call("community_reviews", {{"product", "relayo"}}).value()["mine"];
    EXPECT_EQ(mine["status"], "pendente");
    EXPECT_EQ(mine["rating"], 5);

    auto paths = backend.requests();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].path, "/rest/v1/reviews_public");
    EXPECT_EQ(paths[1].path, "/rest/v1/review_stats");
    EXPECT_EQ(paths[2].path, "/rest/v1/reviews");
    EXPECT_EQ(only_request_to("reviews_public", FakeBackend::anon_key).query,
              "select=id,rating,title,body,display_name,reply,created_at&product_id=eq.relayo&order=created_at.desc&limit=50");
    EXPECT_EQ(only_request_to("review_stats", FakeBackend::anon_key).query, "select=total,average&product_id=eq.relayo");
    // This request alone carries the user's token. Its query filters by product and not by user,
    // so the token is what tells the server whose review is meant.
    EXPECT_EQ(only_request_to("reviews", session.access_token).query,
              "select=rating,title,body,display_name,status,reply,updated_at&product_id=eq.relayo");

    backend.clear_requests();
    (void)call("community_reviews", {{"product", "a b&c-d.e_f~+é"}});
    // The space, "&", "~", "+" and both bytes of "é" are encoded, so the product name cannot start
    // another query parameter.
    EXPECT_EQ(backend.requests_to("/rest/v1/review_stats").at(0).query,
              "select=total,average&product_id=eq.a%20b%26c-d.e_f%7E%2B%C3%A9");
}

TEST_F(CommunityTest, AFailingStatisticsQueryFailsTheReviews) {
    backend.reply("GET", "/rest/v1/review_stats", Reply::json(500, Json{{"message", "stats down"}}));
    EXPECT_EQ(call("community_reviews", {{"product", "relayo"}}).error(), "stats down");
    // No row at all is not a failure: the reviews still resolve, with null statistics.
    backend.reply("GET", "/rest/v1/review_stats", Reply::json(200, Json::array()));
    EXPECT_TRUE(call("community_reviews", {{"product", "relayo"}}).value()["stats"].is_null());
}

TEST_F(CommunityTest, SavingAReviewSendsTheSortedUpsert) {
    auto session = store_session(3600);
    // Title, body and name are sent trimmed, but the product keeps its leading space, as the
    // expected body below shows.
    Json saved = call("community_save_review", {{"product", " relayo"},
                                                {"rating", 5},
                                                {"title", "  Ótimo  "},
                                                {"body", "\n funciona muito bem "},
                                                {"name", " Ana "}})
                     .value();
    EXPECT_EQ(saved["status"], "pendente");
    auto sent = only_request_to("reviews", session.access_token);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.query, "on_conflict=user_id,product_id");
    EXPECT_EQ(sent.header("Prefer"), "resolution=merge-duplicates,return=representation");
    // Compared as text, so the alphabetical order of the keys is part of the expectation.
    EXPECT_EQ(sent.body,
              R"({"body":"funciona muito bem","display_name":"Ana","product_id":" relayo","rating":5,"source":"launcher","title":"Ótimo"})");

    backend.clear_requests();
    backend.reply("POST", "/rest/v1/reviews", Reply::json(201, Json::array()));
    // Values at the lower edge: ten characters of body, counted as characters and not as their 20
    // bytes, and a name of two. The blank title is sent as null.
    EXPECT_TRUE(call("community_save_review", {{"product", "relayo"}, {"rating", 3}, {"title", "   "},
                                               {"body", "éééééééééé"}, {"name", "Al"}})
                    .value()
                    .is_null());
    EXPECT_EQ(backend.requests_to("/rest/v1/reviews").at(0).json()["title"], nullptr);
}

TEST_F(CommunityTest, ReviewChecksComeInOrderAndSendNothing) {
    store_session(3600);
    // The first row breaks all three rules and gets the message about the stars. The fourth breaks
    // two, nine characters after trimming and a short name, and gets the one about the text. That
    // fixes the order: rating, body, name.
    const struct {
        const char* what;
        std::int64_t rating;
        const char* body;
        const char* name;
        const char* error;
    } cases[] = {
        {"no star, all short", 0, "curto", "A", "Escolha de 1 a 5 estrelas."},
        {"six stars", 6, "corpo bem comprido", "Ana", "Escolha de 1 a 5 estrelas."},
        {"negative", -1, "corpo bem comprido", "Ana", "Escolha de 1 a 5 estrelas."},
        {"nine characters", 4, "  123456789  ", "A", "Escreva pelo menos 10 caracteres."},
        {"one-character name", 4, "1234567890", " A ", "Diga como seu nome deve aparecer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("community_save_review",
                       {{"product", "relayo"}, {"rating", c.rating}, {"title", ""}, {"body", c.body}, {"name", c.name}})
                      .error(),
                  c.error);
    }
    EXPECT_TRUE(backend.requests_to("/rest/v1/reviews").empty());
}

TEST_F(CommunityTest, SuggestionsAreCheckedTrimmedAndListed) {
    auto session = store_session(3600);
    // Six characters as typed but four once trimmed, so the minimum of five applies to the trimmed
    // text.
    EXPECT_EQ(call("community_suggest", {{"kind", "bug"}, {"message", " abcd "}}).error(),
              "Escreva um pouco mais (mínimo 5 caracteres).");
    EXPECT_TRUE(backend.requests_to("/rest/v1/suggestions").empty());

    const struct {
        // The kind is matched exactly: another letter case, an empty kind or an unknown one is
        // stored as "ideia".
        const char* kind;
        const char* stored;
    } kinds[] = {{"bug", "bug"}, {"plugin", "plugin"}, {"Bug", "ideia"}, {"", "ideia"}, {" outro", "ideia"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        backend.clear_requests();
        EXPECT_EQ(call("community_suggest", {{"kind", k.kind}, {"message", "  abcde\n"}}).value(),
                  "Sugestão enviada. Valeu! Você acompanha a resposta aqui mesmo.");
        // The backend was cleared at the top of the loop, so this finds the request of the current
        // row.
        auto sent = only_request_to("suggestions", session.access_token);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.query, "");
        EXPECT_EQ(sent.header("Prefer"), "return=minimal");
        EXPECT_EQ(sent.body, Json({{"kind", k.stored}, {"message", "abcde"}, {"source", "launcher"}}).dump());
    }

    backend.clear_requests();
    Json mine = call("community_my_suggestions").value();
    // One for each row of the loop above; the refused short message was not stored.
    ASSERT_EQ(mine.size(), 5u);
    EXPECT_EQ(mine[0]["status"], "nova");
    EXPECT_EQ(only_request_to("suggestions", session.access_token).query,
              "select=kind,message,status,admin_note,created_at&order=created_at.desc&limit=20");
}

TEST_F(CommunityTest, BackendRefusalsGetTheUsersWords) {
    store_session(3600);
    // The first message names both the daily limit and JWT, and the limit wins. A refusal without
    // a translation, like the 403, passes through unchanged, and an answer without a message falls
    // back to the status number.
    const struct {
        int status;
        Json body;
        const char* error;
    } cases[] = {
        {400, {{"message", "limite de 10 sugestões; JWT"}}, "Você já mandou 10 sugestões hoje. Volte amanhã!"},
        {400, {{"message", "violates check constraint \"x\""}}, "Confira o tamanho do texto e a nota."},
        {400, {{"details", "x"}, {"message", "value too long: char_length"}}, "Confira o tamanho do texto e a nota."},
        {401, {{"code", "PGRST301"}, {"message", "JWT expired"}}, "Sua sessão expirou; entre de novo."},
        {403, {{"message", "permission denied"}}, "permission denied"},
        {502, nullptr, "o servidor respondeu 502"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        backend.reply("POST", "/rest/v1/suggestions", Reply::json(c.status, c.body));
        EXPECT_EQ(call("community_suggest", {{"kind", "ideia"}, {"message", "uma ideia boa"}}).error(), c.error);
    }
    point_at(FakeBackend::refused_url());
    // Just the start is compared, because the text in the brackets comes from the failed
    // connection.
    EXPECT_THAT(call("community_products").error(), StartsWith("sem conexão com o servidor ("));
}

TEST_F(CommunityTest, WithoutALoginTheUsersTablesAskForOne) {
    // The input passes the field checks, so the missing login is the only thing left to refuse.
    EXPECT_EQ(call("community_save_review", {{"product", "relayo"}, {"rating", 5}, {"title", ""},
                                             {"body", "1234567890"}, {"name", "Ana"}})
                  .error(),
              "faça login");
    EXPECT_EQ(call("community_suggest", {{"kind", "ideia"}, {"message", "uma ideia boa"}}).error(), "faça login");
    EXPECT_EQ(call("community_my_suggestions").error(), "faça login");
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(CommunityTest, ARefusedRefreshIsAnsweredUnchanged) {
    // With ten seconds left the session is renewed before the call, and the scripted 401 refuses
    // that renewal.
    store_session(10);
    backend.reply("POST", "/auth/v1/token", Reply::json(401, Json{{"message", "JWT expired"}}));
    // The lower-case wording tells this apart from the "Sua sessão expirou" of a table's 401: the
    // refresh error is not rewritten.
    EXPECT_EQ(call("community_my_suggestions").error(), "sua sessão expirou; entre de novo");
    EXPECT_FALSE(stored_item());
}
