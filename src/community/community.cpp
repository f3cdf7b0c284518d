/*
 * Serves products, reviews and suggestions through HTTP calls to the backend's table interface.
 * The command bodies at the end obtain the backend and hand over to functions that take it as an
 * argument. Those build the query, after checking the user's text where something is written, and
 * community_rest sends it and turns a refusal into text for the user. ZRT_TRY ends a function at
 * the first failure and passes that failure up unchanged.
 */
#include "community/community.h"

#include "base/text.h"
#include "platform/http.h"

namespace zrt::community {

namespace {

// The backend's refusals that have words of their own for the user; the first match wins.
std::string community_error_text(const std::string& message) {
    if (message.find("limite de 10") != std::string::npos) return "Você já mandou 10 sugestões hoje. Volte amanhã!";
    if (message.find("char_length") != std::string::npos || message.find("check constraint") != std::string::npos)
        return "Confira o tamanho do texto e a nota.";
    if (message.find("JWT") != std::string::npos) return "Sua sessão expirou; entre de novo.";
    // A message that matches nothing above is shown as the backend worded it.
    return message;
}

// The first row of an array answer; null for an empty array or any other answer.
Json first_row(const Json& answer) {
    if (answer.is_array() && !answer.empty()) return answer.front();
    return nullptr;
}

}  // namespace

// Product ids pass through this before they enter a filter: "a&b" becomes "a%26b" and so cannot
// start another query parameter.
std::string url_encode(std::string_view text) { return percent_encode(text, "-._"); }

Result<Json> community_rest(const Backend& backend, const std::optional<std::string>& location,
                            const std::string& method, const std::string& path_and_query,
                            const std::optional<std::string>& prefer, const std::optional<Json>& body) {
    // The anon key is the bearer until a session's token replaces it; the apikey header carries
    // the anon key in both cases. A session that cannot be had ends the call before any request is
    // sent.
    std::string token = backend.anon_key;
    if (location) {
        auto session = ZRT_TRY(account::valid_session(backend, *location));
        token = session.access_token;
    }
    platform::HttpRequest request;
    request.method = method;
    // `path_and_query` is appended as it stands, so callers must encode the values they put in it.
    request.url = backend.url + "/rest/v1/" + path_and_query;
    request.headers = {{"apikey", backend.anon_key},
                       {"Authorization", "Bearer " + token},
                       {"Content-Type", "application/json"}};
    if (prefer) request.headers.push_back({"Prefer", *prefer});
    if (body) request.body = sorted_compact_json(*body);

    auto response = platform::build_agent().send(request);
    if (!response) return fail("sem conexão com o servidor (" + response.error() + ")");
    // The body is parsed before the status is looked at because an error's text is made from the
    // parsed body as well as the status.
    Json parsed = response->json();
    if (response->status >= 400)
        return fail(community_error_text(
            account::server_error_text(parsed, static_cast<std::uint16_t>(response->status))));
    return parsed;
}

// Goes out with the anon key, so the list needs no login.
Result<Json> list_products(const Backend& backend) {
    return community_rest(backend, std::nullopt, "GET",
                          "products_public?select=id,name,tagline,coming_soon,kind,bundle_id&order=sort", std::nullopt,
                          std::nullopt);
}

Result<Json> list_my_suggestions(const Backend& backend) {
    // The query names no user: the bearer token alone tells whose suggestions are wanted. At most
    // the newest 20 are asked for.
    return community_rest(backend, account::session_location(), "GET",
                          "suggestions?select=kind,message,status,admin_note,created_at&order=created_at.desc&limit=20",
                          std::nullopt, std::nullopt);
}

Result<Json> fetch_reviews(const Backend& backend, const std::string& location, const std::string& product) {
    std::string p = url_encode(product);
    auto list = ZRT_TRY(community_rest(
        backend, std::nullopt, "GET",
        "reviews_public?select=id,rating,title,body,display_name,reply,created_at&product_id=eq." + p +
            "&order=created_at.desc&limit=50",
        std::nullopt, std::nullopt));
    auto stats = ZRT_TRY(community_rest(backend, std::nullopt, "GET",
                                        "review_stats?select=total,average&product_id=eq." + p, std::nullopt,
                                        std::nullopt));
    // The caller's own review is a bonus: without a session (or on any error) it is simply absent.
    auto mine = community_rest(backend, location, "GET",
                               "reviews?select=rating,title,body,display_name,status,reply,updated_at&product_id=eq." + p,
                               std::nullopt, std::nullopt);
    // The stats and the caller's review arrive as arrays and are cut to their first row, so a
    // product without a stats row gets null, not an error.
    return Json{{"list", std::move(list)}, {"stats", first_row(stats)}, {"mine", mine ? first_row(*mine) : Json()}};
}

Result<Json> save_review(const Backend& backend, const std::string& location, const std::string& product,
                         std::int64_t rating, const std::string& title, const std::string& body,
                         const std::string& name) {
    if (rating < 1 || rating > 5) return fail("Escolha de 1 a 5 estrelas.");
    // The length limits apply to trimmed text and count characters, not bytes: "ótimo" counts as 5
    // although it takes 6 bytes.
    std::string trimmed_body = trim_white_space(body);
    if (count_characters(trimmed_body) < 10) return fail("Escreva pelo menos 10 caracteres.");
    std::string trimmed_name = trim_white_space(name);
    if (count_characters(trimmed_name) < 2) return fail("Diga como seu nome deve aparecer.");
    std::string trimmed_title = trim_white_space(title);

    Json upsert = {
        {"body", trimmed_body},
        {"display_name", trimmed_name},
        {"product_id", product},
        {"rating", rating},
        {"source", "launcher"},
        {"title", trimmed_title.empty() ? Json(nullptr) : Json(trimmed_title)},
    };
    // With merge-duplicates, a second review with the same user and product updates the first
    // instead of failing on the conflict; `user_id` is not among the fields sent from here.
    // return=representation asks for the saved row, which first_row then takes out of its array.
    auto answer = ZRT_TRY(community_rest(backend, location, "POST", "reviews?on_conflict=user_id,product_id",
                                         "resolution=merge-duplicates,return=representation", upsert));
    return first_row(answer);
}

Result<void> send_suggestion(const Backend& backend, const std::string& location, const std::string& kind,
                             const std::string& message) {
    std::string trimmed = trim_white_space(message);
    if (count_characters(trimmed) < 5) return fail("Escreva um pouco mais (mínimo 5 caracteres).");
    // An unknown kind is not refused but filed as "ideia".
    bool known = kind == "ideia" || kind == "bug" || kind == "plugin" || kind == "outro";
    Json insert = {{"kind", known ? kind : std::string("ideia")}, {"message", trimmed}, {"source", "launcher"}};
    // return=minimal asks for no row back, so the answer's value is dropped and only a failure
    // matters.
    ZRT_TRY(community_rest(backend, location, "POST", "suggestions", "return=minimal", insert));
    return success();
}

Result<Json> submit_suggestion(const Backend& backend, const std::string& kind, const std::string& message) {
    // A failure leaves here with its own text, so the thanks below are given only when the request
    // succeeded.
    ZRT_TRY(send_suggestion(backend, account::session_location(), kind, message));
    return Json("Sugestão enviada. Valeu! Você acompanha a resposta aqui mesmo.");
}

Result<Json> community_products() {
    auto backend = ZRT_TRY(account::require_backend());
    return list_products(backend);
}

Result<Json> community_reviews(std::string product) {
    auto backend = ZRT_TRY(account::require_backend());
    // The location is handed over without a login check, since fetch_reviews uses it only for the
    // caller's own review.
    return fetch_reviews(backend, account::session_location(), product);
}

Result<Json> community_save_review(std::string product, std::int64_t rating, std::string title, std::string body,
                                   std::string name) {
    // Without a backend this returns first, so that error comes ahead of one about the rating or
    // the text.
    auto backend = ZRT_TRY(account::require_backend());
    return save_review(backend, account::session_location(), product, rating, title, body, name);
}

Result<Json> community_suggest(std::string kind, std::string message) {
    auto backend = ZRT_TRY(account::require_backend());
    return submit_suggestion(backend, kind, message);
}

Result<Json> community_my_suggestions() {
    auto backend = ZRT_TRY(account::require_backend());
    return list_my_suggestions(backend);
}

}  // namespace zrt::community
