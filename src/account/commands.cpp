/*
 * Carries out the account commands the launcher offers. The sign-in commands first obtain the
 * backend settings, then call the matching authentication helper and reduce its outcome to a small
 * JSON answer; an error on the way ends the command early. The status query works differently: it
 * reports missing settings, a missing login or a failed request as fields of a successful answer.
 */
#include "account/account.h"

#include "account/internal.h"

namespace zrt::account {

Result<Json> fetch_me(const Backend& backend, const std::string& location) {
    return ZRT_TRY(call_api_function(backend, location, "me", Json::object()));
}

// Each early return fills in what is known so far: no settings gives `server` false, no session
// gives `logged_in` false, and only a successful `me` request fills `me`.
Json build_account_status() {
    auto status = [](bool server, bool logged_in, std::string email, Json me, Json error) {
        return Json{{"server", server}, {"logged_in", logged_in}, {"email", std::move(email)},
                    {"me", std::move(me)},  {"error", std::move(error)}};
    };
    auto backend = load_backend_config();
    if (!backend) return status(false, false, "", nullptr, nullptr);
    std::string location = session_location();
    auto session = load_session(location);
    if (!session) return status(true, false, "", nullptr, nullptr);
    auto me = fetch_me(*backend, location);
    if (me) return status(true, true, session->email, std::move(*me), nullptr);
    // Read again so that `logged_in` describes the store after the failed request. If the session
    // is still there, the answer is `logged_in` true together with an error; the e-mail comes from
    // the earlier read either way.
    bool still_stored = load_session(location).has_value();
    return status(true, still_stored, session->email, nullptr, me.error());
}

Result<Json> account_state() { return build_account_status(); }

Result<Json> account_login(std::string email, std::string password) {
    auto backend = ZRT_TRY(require_backend());
    auto session = ZRT_TRY(auth_login(backend, session_location(), email, password));
    // Only the e-mail is handed back, not the rest of the session.
    return Json(session.email);
}

Result<Json> account_signup(std::string email, std::string password) {
    auto backend = ZRT_TRY(require_backend());
    auto session = ZRT_TRY(auth_signup(backend, session_location(), email, password));
    // Failures have already returned, so an empty optional here means the account exists but
    // awaits confirmation.
    if (session) return Json("Conta criada.");
    return Json("Conta criada. Confirme pelo link que enviamos para o seu e-mail e depois entre.");
}

Result<Json> account_recover(std::string email) {
    auto backend = ZRT_TRY(require_backend());
    ZRT_TRY(auth_recover(backend, email));
    return Json(nullptr);
}

Result<Json> account_logout() {
    auto backend = ZRT_TRY(require_backend());
    // Gives no result to check, so once the settings are found the command succeeds.
    auth_logout(backend, session_location());
    return Json(nullptr);
}

std::span<const services::Command> rows() {
    using services::command;
    using services::ExecClass;
    // The argument names follow the parameter order; both are strings, so the types would not
    // reveal a swap.
    static const services::Command commands[] = {
        command<ExecClass::Blocking, &account_state>("account_state"),
        command<ExecClass::Blocking, &account_login>("account_login", "email", "password"),
        command<ExecClass::Blocking, &account_signup>("account_signup", "email", "password"),
        command<ExecClass::Blocking, &account_recover>("account_recover", "email"),
        command<ExecClass::Blocking, &account_logout>("account_logout"),
    };
    return commands;
}

}  // namespace zrt::account
