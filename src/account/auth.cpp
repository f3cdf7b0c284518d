/*
 * Turns the backend's sign-in answers into stored sessions and hands out one that is still usable.
 * Login, signup and refresh each post to an auth endpoint, read the answer with
 * session_from_token_response and save the session before returning it. valid_session is the way
 * in for calls that need a token: it loads the stored session and, when that is due, either leads
 * a refresh or waits for the one registered in refresh_flights. call_api_function puts the
 * resulting access token on its request.
 */
#include "account/account.h"

#include "account/internal.h"
#include "base/guarded.h"
#include "base/text.h"

#include <future>
#include <map>
#include <memory>

namespace zrt::account {

namespace {

constexpr std::uint64_t refresh_margin_s = 60;
// Used when `expires_in` is missing, negative or not an integer.
constexpr std::uint64_t default_lifetime_s = 3600;

// The boundary counts as due: at time 1000, an expiry of 1060 is due and 1061 is not.
bool is_due(const Session& session) { return !(session.expires_at > unix_now() + refresh_margin_s); }

// Refreshes that are under way, by session location and refresh token: calls that find the same
// session due at the same moment wait for the first one's outcome instead of spending the same
// refresh token again (the backend rotates it, so a second use would be refused and log out).
using Flights = std::map<std::string, std::shared_future<Result<Session>>>;

// The lock guards only the map; the refresh request runs outside it, so callers with other keys
// are not held up by the network.
Guarded<Flights>& refresh_flights() {
    static Guarded<Flights> flights;
    return flights;
}

Result<Session> refresh_session(const Backend& backend, const std::string& location, const Session& old) {
    auto answer = post_json(backend.url + "/auth/v1/token?grant_type=refresh_token", backend, std::nullopt,
                            Json{{"refresh_token", old.refresh_token}});
    if (!answer) {
        // Only these two statuses drop the stored session. A network failure has status 0 and
        // leaves it in place, so a later call can try again.
        if (answer.failure().status == 400 || answer.failure().status == 401) {
            keychain_delete(location);
            return fail("sua sessão expirou; entre de novo");
        }
        return answer.failure();
    }
    auto fresh = session_from_token_response(*answer);
    if (!fresh) return fail("resposta inesperada do servidor");
    if (fresh->email.empty()) fresh->email = old.email;
    ZRT_TRY(save_session(location, *fresh));
    return *fresh;
}

}  // namespace

// Needs both tokens as strings, else gives none. Login and refresh treat none as an unexpected
// answer, while signup takes it as an account without a session yet.
std::optional<Session> session_from_token_response(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto access = value.find("access_token");
    auto refresh = value.find("refresh_token");
    if (access == value.end() || !access->is_string() || refresh == value.end() || !refresh->is_string())
        return std::nullopt;
    std::uint64_t lifetime = default_lifetime_s;
    if (auto it = value.find("expires_in"); it != value.end()) {
        // A negative number matches neither branch, so -5 leaves the lifetime at 3600.
        if (it->is_number_unsigned())
            lifetime = it->get<std::uint64_t>();
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
            lifetime = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    Session session;
    session.access_token = access->get<std::string>();
    session.refresh_token = refresh->get<std::string>();
    session.expires_at = unix_now() + lifetime;  // unsigned: wraps like the stored 64-bit number
    if (auto user = value.find("user"); user != value.end()) {
        session.email = text_member(*user, "email");
        session.user_id = text_member(*user, "id");
    }
    return session;
}

// Only the e-mail is trimmed; spaces in a password are part of it.
Result<Session> auth_login(const Backend& backend, const std::string& location, const std::string& email,
                           const std::string& password) {
    auto answer = ZRT_TRY(post_json(backend.url + "/auth/v1/token?grant_type=password", backend, std::nullopt,
                                    Json{{"email", trim_white_space(email)}, {"password", password}}));
    auto session = session_from_token_response(answer);
    if (!session) return fail("resposta inesperada do servidor");
    ZRT_TRY(save_session(location, *session));
    return *session;
}

Result<std::optional<Session>> auth_signup(const Backend& backend, const std::string& location,
                                           const std::string& email, const std::string& password) {
    auto answer = ZRT_TRY(post_json(backend.url + "/auth/v1/signup", backend, std::nullopt,
                                    Json{{"email", trim_white_space(email)}, {"password", password}}));
    auto session = session_from_token_response(answer);
    if (!session) return std::optional<Session>{};  // created; waits for the e-mail confirmation
    ZRT_TRY(save_session(location, *session));
    return session;
}

Result<void> auth_recover(const Backend& backend, const std::string& email) {
    ZRT_TRY(post_json(backend.url + "/auth/v1/recover", backend, std::nullopt, Json{{"email", trim_white_space(email)}}));
    return success();
}

// The session is loaded first because the request needs its access token. The request's outcome is
// ignored, so the local session is deleted even when the backend cannot be reached.
void auth_logout(const Backend& backend, const std::string& location) {
    if (auto session = load_session(location))
        (void)post_json(backend.url + "/auth/v1/logout", backend, session->access_token, Json::object());
    keychain_delete(location);
}

Result<Session> valid_session(const Backend& backend, const std::string& location) {
    auto session = load_session(location);
    if (!session) return fail("faça login");
    if (!is_due(*session)) return *session;

    // The refresh token is part of the key, so a newer session at the same location gets a flight
    // of its own.
    std::string key = location + '\n' + session->refresh_token;
    std::promise<Result<Session>> promise;
    // Lookup and insertion share one lock hold, so two callers with the same key cannot both
    // become the leader.
    auto [flight, leading] = refresh_flights().with_lock([&](Flights& flights) {
        if (auto it = flights.find(key); it != flights.end()) return std::pair{it->second, false};
        auto future = promise.get_future().share();
        flights.emplace(key, future);
        return std::pair{future, true};
    });
    // Blocks until the leader sets the promise. The shared_future is a copy, so erasing the map
    // entry does not disturb a waiter.
    if (!leading) return flight.get();
    // The flight ends however this call ends, so a later call never waits on an abandoned one.
    struct EndFlight {
        // A reference is enough: `key` is declared earlier in valid_session and so outlives this
        // guard.
        const std::string& key;
        ~EndFlight() { refresh_flights().with_lock([&](Flights& flights) { flights.erase(key); }); }
    } end_flight{key};

    // A refresh that ended between our read and our registration has already stored its session.
    Result<Session> outcome = fail("faça login");
    // Example: this call read token r1, another call stored r2 and ended its flight, then this one
    // registered under r1. Reading again finds r2 not due and returns it without spending r1.
    auto current = load_session(location);
    if (!current)
        outcome = fail("faça login");
    else if (current->refresh_token != session->refresh_token && !is_due(*current))
        outcome = *current;
    else
        outcome = refresh_session(backend, location, *current);

    // Set before the guard erases the entry, so a caller that still finds the flight gets this
    // outcome, and one that comes later starts from the store.
    promise.set_value(outcome);
    return outcome;
}

Result<Json, ApiError> call_api_function(const Backend& backend, const std::string& location, const std::string& name,
                                         const Json& body) {
    auto session = valid_session(backend, location);
    // No request is sent without a session; the failure takes the shape of a server's 401, so
    // callers handle one error type.
    if (!session) return ApiError{"no_session", session.error(), nullptr, 401};
    return post_json(backend.url + "/functions/v1/api/" + name, backend, session->access_token, body);
}

}  // namespace zrt::account
