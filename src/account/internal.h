#pragma once

// The account folder's own helpers: the backend client, the session store and the sign-in calls.

#include "account/account.h"
#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrt::account {

// ---- Backend client ----

// Parses one JSON value (white space around it allowed) and refuses any object that names a member
// twice; none for anything that is not exactly that.
std::optional<Json> parse_strict_json(std::string_view text);

// Reads backend.json's text strictly (object or [url, anon_key]); none when it is not valid.
std::optional<Backend> parse_backend_json(std::string_view text);

// One POST of `body` as compact JSON (object members in ascending key order) with `apikey`,
// `Content-Type` and, when a token is given, `Authorization: Bearer`. The answer's JSON (null when
// empty or not JSON), or an ApiError: "network" with "sem conexão com o servidor (<error>)" when no
// answer came, the server's error for a status of 400 or more.
Result<Json, ApiError> post_json(const std::string& url, const Backend& backend, const std::optional<std::string>& token,
                                 const Json& body);

// Whole seconds since 1970 from the real-time clock (0 before that).
std::uint64_t unix_now();

#ifdef ZRT_TEST_HOOKS
// Stops the clock that `unix_now` reads at the given second; none lets it run again.
void set_unix_now_for_tests(std::optional<std::uint64_t> seconds);
#endif

// ---- Login session store ----

inline constexpr std::string_view session_service = "com.halvenor.zyrntools.session";

// The compact stored form, members in field order.
std::string session_to_text(const Session& session);
// Strict reading of the stored form (object or five-element array); none when not valid.
std::optional<Session> session_from_text(std::string_view text);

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

// The `me` function's answer, or the message of its error.
Result<Json> fetch_me(const Backend& backend, const std::string& location);

Json build_account_status();

}  // namespace zrt::account
