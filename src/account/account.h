#pragma once

#include "account/settings.h"
#include "base/json.h"
#include "base/result.h"
#include "services/command.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

    // Where a command answers only a text, the error is its sentence.
    operator Failure() const { return fail(message); }
};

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

// The user's sentence for an error answer: the first string among `message`, `msg`,
// `error_description`, `error` (four sign-in texts translated), else "o servidor respondeu <status>".
std::string server_error_text(const Json& body, std::uint16_t status);

// ---- Login session store ----

struct Session {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_at = 0;
    std::string email;
    std::string user_id;
    bool operator==(const Session&) const = default;
};

// `<data dir>/session.bin` as text (invalid UTF-8 replaced): only the secret item's account name.
std::string session_location();

// ---- Authentication ----

// The stored session when it expires more than 60 s from now, else a refreshed and stored one.
// "faça login" without a session; "sua sessão expirou; entre de novo" (session deleted) when the
// refresh is refused with 400 or 401; other refresh failures keep the session. Calls that find
// the same session due together share one refresh.
Result<Session> valid_session(const Backend& backend, const std::string& location);

// POST to /functions/v1/api/<name> as the user; a `valid_session` failure becomes code
// "no_session" with status 401.
Result<Json, ApiError> call_api_function(const Backend& backend, const std::string& location, const std::string& name,
                                         const Json& body);

// ---- Account commands ----

Result<Json> account_state();
Result<Json> account_login(std::string email, std::string password);
Result<Json> account_signup(std::string email, std::string password);
Result<Json> account_recover(std::string email);
Result<Json> account_logout();

// The account's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::account
