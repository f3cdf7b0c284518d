#pragma once

#include "account/account.h"
#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrt::community {

using account::Backend;

// Percent-encodes UTF-8 bytes for a query value: letters, digits, "-", "." and "_" stay; every
// other byte becomes "%XX" (upper-case hex).
std::string url_encode(std::string_view text);

// One call to the backend's table interface (`<url>/rest/v1/<path_and_query>`). With a session
// location the bearer is the user's token (from `valid_session`, whose error text is answered
// unchanged), else the anon key. Answers the body as JSON (null when empty or not JSON), or the
// error text: the transport failure, or the server's message with the daily-limit, constraint and
// expired-token refusals put in the user's words.
Result<Json> community_rest(const Backend& backend, const std::optional<std::string>& location,
                            const std::string& method, const std::string& path_and_query,
                            const std::optional<std::string>& prefer, const std::optional<Json>& body);

Result<Json> list_products(const Backend& backend);
Result<Json> list_my_suggestions(const Backend& backend);
Result<Json> fetch_reviews(const Backend& backend, const std::string& location, const std::string& product);
Result<Json> save_review(const Backend& backend, const std::string& location, const std::string& product,
                         std::int64_t rating, const std::string& title, const std::string& body,
                         const std::string& name);
Result<void> send_suggestion(const Backend& backend, const std::string& location, const std::string& kind,
                             const std::string& message);
Result<Json> submit_suggestion(const Backend& backend, const std::string& kind, const std::string& message);

// Command bodies.
Result<Json> community_products();
Result<Json> community_reviews(std::string product);
Result<Json> community_save_review(std::string product, std::int64_t rating, std::string title, std::string body,
                                   std::string name);
Result<Json> community_suggest(std::string kind, std::string message);
Result<Json> community_my_suggestions();

}  // namespace zrt::community
