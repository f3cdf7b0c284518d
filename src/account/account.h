#pragma once

#include "account/settings.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/http.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zrt::account {

// ---- Backend settings and the API client ----

struct Backend {
    std::string url;       // without trailing "/"
    std::string anon_key;  // sent as `apikey` on every call
    bool operator==(const Backend&) const = default;
};

// The error of one backend call.
struct ApiError {
    std::string code;     // "network", "no_session", or the server's `error` member (maybe empty)
    std::string message;  // the user's sentence
    Json body;            // the server's error body, null when none or not JSON
    std::uint16_t status = 0;  // 0 when no response came
};

template <class T>
using ApiResult = std::variant<T, ApiError>;

// backend.json in the data folder when it is valid and both members are non-empty (trailing "/" of
// the url removed), else the built-in default. Read afresh on every call. None only when there is
// no built-in default (test builds: no test ever reaches the real backend by accident).
std::optional<Backend> load_backend_config();

#ifdef ZRT_TEST_HOOKS
// The built-in default of test builds; none (the start value) means a launcher without backend.
void set_builtin_backend_for_tests(std::optional<Backend> backend);
#endif

// The backend to use; fails with "servidor de contas não configurado neste launcher" when there is none.
Result<Backend> require_backend();

// Reads backend.json's text strictly (object or [url, anon_key]); none when it is not valid.
std::optional<Backend> parse_backend_json(std::string_view text);

// The blocking client of one backend call (see platform::HttpAgent for its limits).
inline platform::HttpAgent build_agent() { return platform::build_agent(); }

// One POST of `body` as compact JSON (object members in ascending key order) with `apikey`,
// `Content-Type` and, when a token is given, `Authorization: Bearer`. The answer's JSON (null when
// empty or not JSON), or an ApiError: "network" with "sem conexão com o servidor (<error>)" when no
// answer came, the server's error for a status of 400 or more.
ApiResult<Json> post_json(const std::string& url, const Backend& backend, const std::optional<std::string>& token,
                          const Json& body);

// The user's sentence for an error answer: the first string among `message`, `msg`,
// `error_description`, `error` (four sign-in texts translated), else "o servidor respondeu <status>".
std::string server_error_text(const Json& body, std::uint16_t status);

// Parses a response body as JSON; null when empty, incomplete or not JSON.
Json parse_body(const platform::HttpResponse& response);

// Compact JSON with every object's members in ascending key order.
std::string sorted_compact_json(const Json& value);

// Whole seconds since 1970 from the real-time clock (0 before that).
std::uint64_t unix_now();

#ifdef ZRT_TEST_HOOKS
// Stops the clock that `unix_now` reads at the given second; none lets it run again.
void set_unix_now_for_tests(std::optional<std::uint64_t> seconds);
#endif

// ---- Text helpers shared by the account and community calls ----

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string trim_white_space(std::string_view text);
// Number of Unicode characters (code points) of UTF-8 text.
size_t count_characters(std::string_view text);

// ---- Login session store ----

struct Session {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_at = 0;
    std::string email;
    std::string user_id;
    bool operator==(const Session&) const = default;
};

inline constexpr std::string_view session_service = "com.halvenor.zyrntools.session";

// The compact stored form, members in field order.
std::string session_to_text(const Session& session);
// Strict reading of the stored form (object or five-element array); none when not valid.
std::optional<Session> session_from_text(std::string_view text);

// `<data dir>/session.bin` as text (invalid UTF-8 replaced): only the secret item's account name.
std::string session_location();

// The item's data through the one-entry cache; absent when missing or unreadable.
std::optional<std::string> keychain_read(const std::string& account);
// Fails with "não foi possível guardar a sessão nas Chaves do macOS: <error>"; the cache stays then.
Result<void> keychain_write(const std::string& account, const std::string& data);
// Deletes the item (failures ignored) and records it as absent.
void keychain_delete(const std::string& account);

// The stored session; none when there is none or it does not parse. Never refreshes.
std::optional<Session> load_session(const std::string& location);
Result<void> save_session(const std::string& location, const Session& session);

#ifdef ZRT_TEST_HOOKS
// Forgets the cached entry, as a new process would start.
void reset_session_cache_for_tests();
#endif

// ---- Authentication ----

std::optional<Session> session_from_token_response(const Json& value);

Result<Session> auth_login(const Backend& backend, const std::string& location, const std::string& email,
                           const std::string& password);
// None when the account was created but waits for the e-mail confirmation (nothing is stored then).
Result<std::optional<Session>> auth_signup(const Backend& backend, const std::string& location,
                                           const std::string& email, const std::string& password);
Result<void> auth_recover(const Backend& backend, const std::string& email);
// Tells the backend (outcome ignored) and always deletes the stored session.
void auth_logout(const Backend& backend, const std::string& location);

// The stored session when it expires more than 60 s from now, else a refreshed and stored one.
// "faça login" without a session; "sua sessão expirou; entre de novo" (session deleted) when the
// refresh is refused with 400 or 401; other refresh failures keep the session. Calls that find
// the same session due together share one refresh.
Result<Session> valid_session(const Backend& backend, const std::string& location);

// POST to /functions/v1/api/<name> as the user; a `valid_session` failure becomes code
// "no_session" with status 401.
ApiResult<Json> call_api_function(const Backend& backend, const std::string& location, const std::string& name,
                                  const Json& body);

// ---- Account commands ----

// The `me` function's answer, or the message of its error.
Result<Json> fetch_me(const Backend& backend, const std::string& location);

Json build_account_status();

Result<Json> account_state();
Result<Json> account_login(std::string email, std::string password);
Result<Json> account_signup(std::string email, std::string password);
Result<Json> account_recover(std::string email);
Result<Json> account_logout();

}  // namespace zrt::account
