/*
 * Finds out which account server to talk to and sends it JSON requests. The settings come from
 * backend.json in the data folder when that file is usable, otherwise from the built-in default,
 * and `require_backend` turns their absence into an error text. `post_json` takes those settings
 * and gives back either the parsed answer or an `ApiError`, worded by `server_error_text`. Under
 * ZRT_TEST_HOOKS both the default backend and the clock can be replaced through shared static
 * state.
 */
#include "account/account.h"

#include "account/internal.h"
#include "base/files.h"
#include "base/guarded.h"
#include "base/json_parse.h"
#include "platform/http.h"
#include "platform/paths.h"

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

namespace zrt::account {

// Keeps one set of member names for each object still open, innermost last, so a name only clashes
// within its own object: {"a":{"a":1}} passes, {"a":1,"a":2} does not. A repeat only sets a flag;
// the refusal comes after parsing ends.
std::optional<Json> parse_strict_json(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                duplicate = true;
            break;
        default: break;
        }
        // True tells the parser to keep the value; false would drop it from the result.
        return true;
    };
    auto value = parse_json(text, watch);
    if (!value || duplicate) return std::nullopt;
    return std::move(*value);
}

// Other members of an object are ignored, but an array must hold exactly two elements. Empty
// strings pass here; `load_backend_config` turns them down.
std::optional<Backend> parse_backend_json(std::string_view text) {
    auto value = parse_strict_json(text);
    if (!value) return std::nullopt;
    // These point into `value`, which must stay alive and unchanged until the strings are copied
    // into the result.
    const Json* url = nullptr;
    const Json* key = nullptr;
    if (value->is_object()) {
        auto u = value->find("url");
        auto k = value->find("anon_key");
        if (u == value->end() || k == value->end()) return std::nullopt;
        url = &*u;
        key = &*k;
    } else if (value->is_array() && value->size() == 2) {
        url = &(*value)[0];
        key = &(*value)[1];
    } else {
        return std::nullopt;
    }
    if (!url->is_string() || !key->is_string()) return std::nullopt;
    // Both end up in requests: the key in a header, the address in the request line.
    if (!platform::fits_in_header(url->get_ref<const std::string&>()) || !platform::fits_in_header(key->get_ref<const std::string&>()))
        return std::nullopt;
    return Backend{url->get<std::string>(), key->get<std::string>()};
}

#ifdef ZRT_TEST_HOOKS
namespace {
// Holds none until a test sets it, so a test build starts with no default backend.
Guarded<std::optional<Backend>>& test_builtin() {
    static Guarded<std::optional<Backend>> backend;
    return backend;
}
}  // namespace

void set_builtin_backend_for_tests(std::optional<Backend> backend) {
    test_builtin().with_lock([&](std::optional<Backend>& value) { value = std::move(backend); });
}
#endif

// The file replaces the default as a whole: if it is missing, not UTF-8, invalid, or has either
// string empty, both values come from the default. Trailing slashes are cut only from an address
// read from the file, so "host//" becomes "host".
std::optional<Backend> load_backend_config() {
#ifdef ZRT_TEST_HOOKS
    std::optional<Backend> builtin = test_builtin().with_lock([](const std::optional<Backend>& value) { return value; });
#else
    std::optional<Backend> builtin = Backend{std::string(default_backend_url), std::string(default_backend_anon_key)};
#endif
    auto text = read_file(platform::data_dir() / "backend.json");
    if (!text || !is_valid_utf8(*text)) return builtin;
    auto backend = parse_backend_json(*text);
    if (!backend || backend->url.empty() || backend->anon_key.empty()) return builtin;
    while (!backend->url.empty() && backend->url.back() == '/') backend->url.pop_back();
    return backend;
}

// Without ZRT_TEST_HOOKS the default is always present, so this failure can only arise in test
// builds.
Result<Backend> require_backend() {
    auto backend = load_backend_config();
    if (!backend) return fail("servidor de contas não configurado neste launcher");
    return *backend;
}

// The first member holding a string wins, in the order listed. With "error_description" set to
// "Invalid login credentials" and "error" set to "invalid_grant", the user sees "e-mail ou senha
// incorretos". Known texts are matched exactly, and others pass through untranslated.
std::string server_error_text(const Json& body, std::uint16_t status) {
    if (body.is_object()) {
        for (const char* member : {"message", "msg", "error_description", "error"}) {
            auto it = body.find(member);
            if (it == body.end() || !it->is_string()) continue;
            const auto& text = it->get_ref<const std::string&>();
            if (text == "Email not confirmed") return "confirme seu e-mail (veja a caixa de entrada) antes de entrar";
            if (text == "User already registered") return "já existe uma conta com este e-mail";
            if (text == "Invalid login credentials") return "e-mail ou senha incorretos";
            if (text == "Password should be at least 6 characters.") return "a senha precisa ter pelo menos 6 caracteres";
            return text;
        }
    }
    return "o servidor respondeu " + std::to_string(status);
}

Result<Json, ApiError> post_json(const std::string& url, const Backend& backend, const std::optional<std::string>& token,
                                 const Json& body) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"apikey", backend.anon_key}, {"Content-Type", "application/json"}};
    if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
    request.body = sorted_compact_json(body);

    auto response = platform::build_agent().send(request);
    // Status 0 marks that no HTTP answer arrived.
    if (!response) return ApiError{"network", "sem conexão com o servidor (" + response.error() + ")", nullptr, 0};
    Json parsed = response->json();
    if (response->status >= 400) {
        ApiError error;
        // The code comes from "error" alone, while the message may come from another member. Both
        // are read before `parsed` is moved into the error.
        error.code = text_member(parsed, "error");
        error.status = static_cast<std::uint16_t>(response->status);
        error.message = server_error_text(parsed, error.status);
        error.body = std::move(parsed);
        return error;
    }
    return parsed;
}

#ifdef ZRT_TEST_HOOKS
namespace {
// A negative value means the real clock runs; 0 is a valid frozen second.
std::atomic<std::int64_t> frozen_now{-1};
}
void set_unix_now_for_tests(std::optional<std::uint64_t> seconds) {
    frozen_now = seconds ? static_cast<std::int64_t>(*seconds) : -1;
}
#endif

std::uint64_t unix_now() {
#ifdef ZRT_TEST_HOOKS
    if (std::int64_t frozen = frozen_now.load(); frozen >= 0) return static_cast<std::uint64_t>(frozen);
#endif
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction, so 1.9 s gives 1. A clock set before 1970 is clamped, since a
    // negative count would wrap to a huge unsigned value.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace zrt::account
