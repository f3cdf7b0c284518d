#pragma once

#include "account/account.h"
#include "base/json.h"
#include "base/result.h"
#include "services/command.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// ---- Lumora's gateway: its session, its tables and storage, and its save dialogs ----
// `lm_rest` and `lm_storage` reject with the record {status, code, message}; the two refusals
// made before the path is looked at (no backend, broken Base64) carry no code.

// {server, user_id, email}; never fails: no backend gives server false, no usable login empty fields.
Result<Json> lm_session();

// A table or function call of the sub-application under the user's login: only "[rpc/]lm_<name>"
// paths, only GET, POST, PATCH and DELETE. Answers the answer's JSON, or null.
Result<Json> lm_rest(std::string method, std::string path, std::optional<Json> body, std::optional<std::string> prefer);
Result<Json> proxy_lumora_rest(const Backend& backend, const std::string& location, const std::string& method,
                               const std::string& path, const std::optional<Json>& body,
                               const std::optional<std::string>& prefer);

// Upload, remove or sign one object "<user id>/<videos|models>/<file>" of the bucket `lumora`;
// upload and remove only in the user's own folder. Sign answers {url}.
Result<Json> lm_storage(std::string op, std::string path, std::optional<std::string> data,
                        std::optional<std::string> content_type);
Result<Json> call_lumora_storage(const Backend& backend, const std::string& location, const std::string& op,
                                 const std::string& path, std::string bytes, const std::string& content_type);

// A query's space, control and non-ASCII bytes as "%XX", so that they cannot reshape the request.
std::string encode_query_bytes(std::string_view query);

struct SaveFilter {
    std::string label;
    std::string extension;  // lower case, without the dot
};
struct SavePrompt {
    std::string title;
    std::string proposed_name;
    std::optional<SaveFilter> filter;
};
// Shows the save dialog and gives the chosen path, or none when cancelled.
using AskSavePath = std::function<std::optional<std::string>(const SavePrompt&)>;

// The save dialog, then the decoded bytes written whole: the path, or null when cancelled. Broken
// Base64 is refused before the dialog, with the decoder's text ("Base64 inválido: ..."); a write
// failure answers "<path>: <system error>" and leaves nothing at the path.
Result<Json> save_lumora_file(const std::string& name, std::string data, const AskSavePath& ask);
Result<Json> save_lumora_video(const std::string& name, std::string data, const AskSavePath& ask);

#ifdef ZRT_TEST_HOOKS
// Shortens the whole-request limit of table, sign and remove calls (zero: build_agent's).
void set_lumora_request_limit_for_tests(std::chrono::milliseconds limit);
#endif

// The community's and Lumora's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::community
