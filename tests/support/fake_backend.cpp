/*
 * Plays a backend over HTTP on a loopback port inside the test process, with accounts, tables and
 * stored files kept in memory. A request is logged first, then answered by a scripted route for
 * its method and path, or by the built-in behaviour when there is none. The built-in part checks
 * the API key, finds the user from the bearer token and passes on to the auth, table or storage
 * code. Tests and server threads share this state, so both sides take one mutex around it. The
 * constructor returns with the port known, and stopping wakes waiting handlers before it joins the
 * server thread.
 */
#include "support/fake_backend.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace zrt::testing {

namespace {

// Header names compare without regard to case. The casts matter because `tolower` is undefined for
// negative `char` values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Decodes a query component, so `a%20b` and `a+b` both give `a b`. A `%` without two characters
// after it is kept as it stands.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on `&`, then on the first `=`, and decodes names and values only after the split, so an
// escaped `%26` or `%3D` stays inside its value. A name without `=` maps to an empty string, and a
// repeated name keeps its last value.
std::map<std::string, std::string> query_params(const std::string& query) {
    std::map<std::string, std::string> params;
    size_t start = 0;
    // `start` may equal the size after a trailing `&`, which adds one empty name. An empty query
    // has no parameters at all, hence the second test.
    while (start <= query.size() && !query.empty()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string part = query.substr(start, end - start);
        size_t eq = part.find('=');
        if (eq == std::string::npos)
            params[percent_decode(part)] = "";
        else
            params[percent_decode(part.substr(0, eq))] = percent_decode(part.substr(eq + 1));
        start = end + 1;
    }
    return params;
}

// UTC time with whole seconds, such as `2024-01-02T03:04:05Z`. `gmtime` returns shared static
// storage, and the callers here all hold the backend's mutex.
std::string iso_now(int offset_s) {
    std::time_t t = std::time(nullptr) + offset_s;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
}

// The auth endpoints report token failures under `error` and `error_description`, while the table
// and storage answers use `message`.
Reply auth_error(int status, const std::string& error, const std::string& description) {
    return Reply::json(status, Json{{"error", error}, {"error_description", description}});
}

}  // namespace

// The first matching header wins when a name occurs more than once, and the value is returned as a
// copy.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

// Parses without exceptions: an empty or malformed body gives a null value, the same as a body
// that is literally `null`.
Json RecordedRequest::json() const {
    Json value = Json::parse(body, nullptr, false);
    return value.is_discarded() ? Json() : value;
}

// An absent header or another scheme gives an empty string. The prefix test is case-sensitive, and
// 7 is the length of `Bearer ` with its space.
std::string RecordedRequest::bearer() const {
    auto value = header("Authorization");
    if (!value || value->rfind("Bearer ", 0) != 0) return {};
    return value->substr(7);
}

// Headers go out as a list of [name, value] pairs rather than an object, so repeated names and
// their order survive.
Json RecordedRequest::to_json() const {
    Json list = Json::array();
    for (const auto& [key, value] : headers) list.push_back(Json::array({key, value}));
    return Json{{"method", method}, {"path", path}, {"query", query}, {"headers", list}, {"body", body}};
}

Reply Reply::json(int status, const Json& value) {
    Reply reply;
    reply.status = status;
    reply.body = value.dump();
    return reply;
}

// The cleared content type, together with the empty body, is what makes `handle` set no content at
// all.
Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    reply.content_type.clear();
    return reply;
}

Reply Reply::bytes(std::string data, std::string content_type) {
    Reply reply;
    reply.body = std::move(data);
    reply.content_type = std::move(content_type);
    return reply;
}

// Builds a reply from a script entry, where absent keys leave the plain behaviour. The body is
// normally written as JSON, so the string `hi` goes out with its quotes. With `raw` true a string
// goes out as its bare characters, which is how a script sends malformed JSON or plain text.
// Header values must be strings.
Reply Reply::from_json(const Json& script) {
    Reply reply;
    reply.status = script.value("status", 200);
    if (auto it = script.find("body"); it != script.end())
        reply.body = it->is_string() && script.value("raw", false) ? it->get<std::string>() : it->dump();
    if (script.contains("content_type")) reply.content_type = script["content_type"].get<std::string>();
    reply.delay = std::chrono::milliseconds(script.value("delay_ms", 0));
    reply.stall_body = script.value("stall_body", false);
    if (auto it = script.find("headers"); it != script.end() && it->is_object())
        for (const auto& [name, value] : it->items()) reply.headers.emplace_back(name, value.get<std::string>());
    if (script.contains("declared_length")) reply.declared_length = script["declared_length"].get<std::uint64_t>();
    reply.no_length = script.value("no_length", false);
    reply.trickle_piece = script.value("trickle_piece", std::size_t{0});
    reply.trickle_gap = std::chrono::milliseconds(script.value("trickle_gap_ms", 0));
    return reply;
}

// The server thread and its workers use this object through a reference, so it must outlive them.
// `stop()` joins the thread before the object is destroyed.
struct FakeBackend::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Read by waiting handlers without the mutex, hence atomic.
    std::atomic<bool> stopping{false};

    // Guards the members below it. It is not recursive, so code that runs with it held must not
    // call the public methods of `FakeBackend`, which lock it again.
    mutable std::mutex mutex;
    std::vector<RecordedRequest> log;
    // Keyed by method and exact path, without the query.
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> delays;
    std::vector<FakeUser> users;
    bool confirm_signups = false;
    // Only reported to the client. The token maps hold no deadline, so an access token stays
    // accepted until its user logs out, however small this value is.
    std::int64_t expires_in = 3600;
    Json me = Json{{"products", Json::array()}};
    Json products = Json::array();
    Json review_rows = Json::array();
    Json suggestion_rows = Json::array();
    int suggestion_limit = 10;
    Json lm_tables = Json::object();
    bool lm_admin = false;
    Json lm_week = Json::array();
    std::vector<std::string> lm_absent;
    std::map<std::string, std::pair<std::string, std::string>> objects;  // path -> bytes, content type
    std::map<std::string, std::string> access_tokens;   // token -> user id
    std::map<std::string, std::string> refresh_tokens;  // token -> user id (used ones are erased)
    // One counter serves token pairs and signed storage addresses, so after `access-1` a signed
    // address carries `signed-2`.
    int next_token = 1;
    // Shared by reviews, suggestions and the `lm_` tables, so ids from different tables do not
    // repeat each other but may have gaps within one table.
    int next_row = 1;

    // ---- built-in behaviour (called with `mutex` held) ----

    const FakeUser* user_by_email(const std::string& email) const {
        for (const auto& user : users)
            if (user.email == email) return &user;
        return nullptr;
    }
    const FakeUser* user_by_id(const std::string& id) const {
        for (const auto& user : users)
            if (user.id == id) return &user;
        return nullptr;
    }

    // Records a new pair under the next number, for example `access-3` with `refresh-3`. Earlier
    // pairs of the same user remain valid, so several sessions can exist at once.
    FakeTokens issue(const FakeUser& user) {
        int n = next_token++;
        FakeTokens tokens{"access-" + std::to_string(n), "refresh-" + std::to_string(n), user.id, user.email};
        access_tokens[tokens.access_token] = user.id;
        refresh_tokens[tokens.refresh_token] = user.id;
        return tokens;
    }

    Json token_answer(const FakeUser& user) {
        auto tokens = issue(user);
        return Json{{"access_token", tokens.access_token}, {"token_type", "bearer"},  {"expires_in", expires_in},
                    {"refresh_token", tokens.refresh_token}, {"user", {{"id", user.id}, {"email", user.email}}}};
    }

    // Empty when the bearer is not a live access token. The id is a copy, which lets the logout
    // branch erase map entries while comparing against it.
    std::optional<std::string> user_of(const RecordedRequest& request) const {
        auto it = access_tokens.find(request.bearer());
        if (it == access_tokens.end()) return std::nullopt;
        return it->second;
    }

    // Chooses the endpoint, and the order of the tests matters: signed downloads come before the
    // key check, and the `lm_` prefixes before the general `/rest/v1/` one, which would match them
    // too. The prefix lengths cut the path, so `/rest/v1/lm_votes` becomes `lm_votes` (9) and
    // `/storage/v1/object/lumora/a.png` becomes `lumora/a.png` (19).
    Reply builtin(const RecordedRequest& request) {
        // A signed address is its own credential: the page loads it without a key.
        if (request.method == "GET" && request.path.rfind("/storage/v1/object/sign/", 0) == 0)
            return storage(request, request.path.substr(19));
        // A missing key and a wrong key get the same answer. Scripted routes never come here, so
        // they answer without a key.
        if (request.header("apikey").value_or("") != anon_key)
            return Reply::json(401, Json{{"message", "No API key found in request"}});
        const std::string& path = request.path;
        auto params = query_params(request.query);
        Json body = request.json();
        if (request.method == "POST" && path == "/auth/v1/token") {
            if (params["grant_type"] == "password") {
                // An unknown email and a wrong password are told apart by nothing in the answer.
                // Confirmation is looked at only once the password is right.
                const FakeUser* user = user_by_email(body.value("email", ""));
                if (!user || user->password != body.value("password", ""))
                    return auth_error(400, "invalid_grant", "Invalid login credentials");
                if (!user->confirmed) return auth_error(400, "invalid_grant", "Email not confirmed");
                return Reply::json(200, token_answer(*user));
            }
            if (params["grant_type"] == "refresh_token") {
                auto it = refresh_tokens.find(body.value("refresh_token", ""));
                if (it == refresh_tokens.end())
                    return auth_error(400, "invalid_grant", "Invalid Refresh Token: Already Used");
                // The id is copied out first because erasing invalidates the iterator. The token
                // is spent even if the user lookup below fails.
                std::string id = it->second;
                refresh_tokens.erase(it);  // rotated: every refresh token works once
                const FakeUser* user = user_by_id(id);
                if (!user) return auth_error(400, "invalid_grant", "User not found");
                return Reply::json(200, token_answer(*user));
            }
            return auth_error(400, "unsupported_grant_type", "unsupported grant type");
        }
        if (request.method == "POST" && path == "/auth/v1/signup") {
            std::string email = body.value("email", "");
            std::string password = body.value("password", "");
            // The duplicate email is reported before the password length, so a known address with
            // a short password gets `User already registered`.
            if (user_by_email(email)) return Reply::json(422, Json{{"code", 422}, {"msg", "User already registered"}});
            if (password.size() < 6)
                return Reply::json(422, Json{{"code", 422}, {"msg", "Password should be at least 6 characters."}});
            // With confirmations on, the user is stored unconfirmed and the answer holds no
            // tokens, so a later password login gets `Email not confirmed`. Otherwise the sign-up
            // logs in at once. The answers use this local copy, not the element in the vector.
            FakeUser user{email, password, "user-" + std::to_string(users.size() + 1), !confirm_signups};
            users.push_back(user);
            if (confirm_signups)
                return Reply::json(200, Json{{"id", user.id}, {"email", email}, {"confirmation_sent_at", iso_now(0)}});
            return Reply::json(200, token_answer(user));
        }
        if (request.method == "POST" && path == "/auth/v1/recover") return Reply::json(200, Json::object());
        if (request.method == "POST" && path == "/auth/v1/logout") {
            auto user = user_of(request);
            if (!user) return Reply::json(401, Json{{"message", "invalid JWT"}});
            // Drops all tokens of the user, not just the one presented, so the user's other
            // sessions end as well.
            std::erase_if(access_tokens, [&](const auto& entry) { return entry.second == *user; });
            std::erase_if(refresh_tokens, [&](const auto& entry) { return entry.second == *user; });
            return Reply::empty(204);
        }
        if (request.method == "POST" && path == "/functions/v1/api/me") {
            // Any live token gets the same `me` document. It is not kept per user.
            if (!user_of(request)) return Reply::json(401, Json{{"error", "unauthorized"}, {"message", "invalid JWT"}});
            return Reply::json(200, me);
        }
        if (path.rfind("/rest/v1/lm_", 0) == 0 || path.rfind("/rest/v1/rpc/lm_", 0) == 0)
            return lumora_rest(request, path.substr(9), params, body);
        if (path.rfind("/storage/v1/object/", 0) == 0) return storage(request, path.substr(19));
        if (path.rfind("/rest/v1/", 0) == 0) return rest(request, path.substr(9), params, body);
        return Reply::json(404, Json{{"message", "not found: " + path}});
    }

    // Answers the shop tables. A bearer equal to the anon key means an anonymous visitor, who can
    // read the public tables. Any other bearer must be a live access token, even for those tables,
    // so a stale login gets 401 and not public data.
    Reply rest(const RecordedRequest& request, const std::string& table, std::map<std::string, std::string>& params,
               const Json& body) {
        std::optional<std::string> user;
        std::string bearer = request.bearer();
        if (bearer != anon_key) {
            user = user_of(request);
            if (!user) return Reply::json(401, Json{{"code", "PGRST301"}, {"message", "JWT expired"}});
        }
        // `eq.abc` becomes `abc`. Without the filter the product is an empty string, so reads list
        // rows of no named product instead of rows of all products.
        std::string product = params.count("product_id") ? params["product_id"].substr(3) : "";  // "eq.<id>"
        if (request.method == "GET" && table == "products_public") return Reply::json(200, products);
        if (request.method == "GET" && table == "reviews_public") {
            Json list = Json::array();
            // Newest first by order of insertion; `created_at` is not compared. Only approved rows
            // are listed, and the projection leaves out `user_id` and `status`.
            for (auto it = review_rows.rbegin(); it != review_rows.rend(); ++it) {
                const Json& row = *it;
                if (row["product_id"] != product || row["status"] != "aprovada") continue;
                list.push_back(Json{{"id", row["id"]}, {"rating", row["rating"]}, {"title", row["title"]},
                                    {"body", row["body"]}, {"display_name", row["display_name"]},
                                    {"reply", row["reply"]}, {"created_at", row["created_at"]}});
            }
            return Reply::json(200, list);
        }
        if (request.method == "GET" && table == "review_stats") {
            int total = 0;
            double sum = 0;
            for (const auto& row : review_rows)
                if (row["product_id"] == product && row["status"] == "aprovada") {
                    ++total;
                    sum += row["rating"].get<double>();
                }
            // With no approved review the answer has no row, which also avoids dividing by zero.
            // Ratings 5 and 4 give a total of 2 and an average of 4.5.
            if (total == 0) return Reply::json(200, Json::array());
            return Reply::json(200, Json::array({Json{{"total", total}, {"average", sum / total}}}));
        }
        if (table == "reviews" || table == "suggestions") {
            // Past this check `user` holds a value for these two tables, and the branches below
            // dereference it relying on that.
            if (!user) return Reply::json(401, Json{{"code", "42501"}, {"message", "permission denied for table " + table}});
        }
        if (request.method == "GET" && table == "reviews") {
            Json list = Json::array();
            // Lists the caller's own review whatever its status, so a pending one shows here while
            // `reviews_public` hides it.
            for (const auto& row : review_rows)
                if (row["product_id"] == product && row["user_id"] == *user)
                    list.push_back(Json{{"rating", row["rating"]}, {"title", row["title"]}, {"body", row["body"]},
                                        {"display_name", row["display_name"]}, {"status", row["status"]},
                                        {"reply", row["reply"]}, {"updated_at", row["updated_at"]}});
            return Reply::json(200, list);
        }
        if (request.method == "POST" && table == "reviews") {
            // A missing rating counts as 0 and is refused like any other value outside 1 to 5,
            // before anything is stored.
            int rating = body.value("rating", 0);
            if (rating < 1 || rating > 5)
                return Reply::json(400, Json{{"code", "23514"},
                                             {"message", "new row for relation \"reviews\" violates check constraint \"reviews_rating_check\""}});
            // One review per user and product: a second post updates the first and keeps its `id`,
            // `created_at` and `reply`.
            Json* existing = nullptr;
            for (auto& row : review_rows)
                if (row["product_id"] == body.value("product_id", "") && row["user_id"] == *user) existing = &row;
            if (!existing) {
                review_rows.push_back(Json{{"id", next_row++}, {"user_id", *user}, {"product_id", body["product_id"]},
                                           {"created_at", iso_now(0)}, {"reply", nullptr}});
                // Taken after the insertion, since growing the array can move its rows and leave
                // an older pointer dangling.
                existing = &review_rows.back();
            }
            // A field absent from the body becomes null, so an update replaces all five and does
            // not merge them. The status then returns to pending, which takes an approved review
            // out of the public list and the average.
            for (const char* key : {"rating", "title", "body", "display_name", "source"}) (*existing)[key] = body.value(key, Json());
            (*existing)["status"] = "pendente";
            (*existing)["updated_at"] = iso_now(0);
            return Reply::json(201, Json::array({*existing}));
        }
        if (request.method == "POST" && table == "suggestions") {
            // Counts all the user's stored suggestions, whatever their date. With a limit of 2,
            // the third post is refused.
            int today = 0;
            for (const auto& row : suggestion_rows)
                if (row["user_id"] == *user) ++today;
            if (today >= suggestion_limit)
                return Reply::json(400, Json{{"code", "P0001"}, {"message", "limite de 10 sugestões por dia atingido"}});
            suggestion_rows.push_back(Json{{"id", next_row++}, {"user_id", *user}, {"kind", body["kind"]},
                                           {"message", body["message"]}, {"source", body["source"]},
                                           {"status", "nova"}, {"admin_note", nullptr}, {"created_at", iso_now(0)}});
            // No row is returned, unlike the post to `reviews`.
            return Reply::empty(201);
        }
        if (request.method == "GET" && table == "suggestions") {
            Json list = Json::array();
            for (auto it = suggestion_rows.rbegin(); it != suggestion_rows.rend(); ++it)
                if ((*it)["user_id"] == *user)
                    list.push_back(Json{{"kind", (*it)["kind"]}, {"message", (*it)["message"]},
                                        {"status", (*it)["status"]}, {"admin_note", (*it)["admin_note"]},
                                        {"created_at", (*it)["created_at"]}});
            return Reply::json(200, list);
        }
        return Reply::json(404, Json{{"message", "relation \"" + table + "\" does not exist"}});
    }

    // ---- the sub-application's tables and storage ----

    static bool row_matches(const Json& row, const std::map<std::string, std::string>& params) {
        static const std::set<std::string> reserved = {"select", "order", "limit", "offset", "on_conflict"};
        for (const auto& [column, condition] : params) {
            if (reserved.count(column)) continue;
            auto it = row.find(column);
            // A column the row lacks counts as null, so `is.null` accepts it.
            Json value = it == row.end() ? Json() : *it;
            if (condition.rfind("eq.", 0) == 0) {
                std::string want = condition.substr(3);
                // Non-string values are compared by their JSON text, so `eq.5` matches both the
                // number 5 and the string `5`, and `eq.true` matches the boolean.
                std::string have = value.is_string() ? value.get<std::string>() : value.dump();
                if (have != want) return false;
            } else if (condition == "not.is.null") {
                if (value.is_null()) return false;
            } else if (condition == "is.null") {
                if (!value.is_null()) return false;
            }
        }
        return true;
    }

    // Keeps the listed columns: `id,title` gives an object with exactly those two, with null for
    // one the row lacks. An empty list or `*` returns the whole row.
    static Json selected(const Json& row, const std::string& select) {
        if (select.empty() || select == "*") return row;
        Json out = Json::object();
        size_t start = 0;
        while (start <= select.size()) {
            size_t end = select.find(',', start);
            if (end == std::string::npos) end = select.size();
            std::string column = select.substr(start, end - start);
            out[column] = row.contains(column) ? row[column] : Json();
            start = end + 1;
        }
        return out;
    }

    // A small table service for the names that begin with `lm_`. It needs a user's token for reads
    // too. Tables come into being when first touched, so an unused name reads as empty unless it
    // is listed in `lm_absent`.
    Reply lumora_rest(const RecordedRequest& request, const std::string& table,
                      std::map<std::string, std::string>& params, const Json& body) {
        auto user = user_of(request);
        if (!user) return Reply::json(401, Json{{"code", "PGRST301"}, {"message", "JWT expired"}});
        if (request.method == "POST" && table == "rpc/lm_am_admin") return Reply::json(200, lm_admin);
        if (request.method == "POST" && table == "rpc/lm_ensure_week") return Reply::json(200, lm_week);
        // The two known procedures have returned above, so listing them as absent has no effect on
        // them. Any other procedure gets the same answer as an absent table.
        if (std::find(lm_absent.begin(), lm_absent.end(), table) != lm_absent.end() || table.rfind("rpc/", 0) == 0)
            return Reply::json(404, Json{{"code", "42P01"}, {"message", "relation \"public." + table + "\" does not exist"}});
        Json& rows = lm_tables[table];
        // A table just created by the lookup is null, and so may be one set by a test. From here
        // on the code relies on an array.
        if (!rows.is_array()) rows = Json::array();
        bool representation = request.header("Prefer").value_or("").find("return=representation") != std::string::npos;
        if (request.method == "GET") {
            Json list = Json::array();
            // Filters apply first and then the limit: with five matches and `limit=2`, the first
            // two stored come back. `order` and `offset` are accepted but change nothing.
            size_t limit = params.count("limit") ? std::stoul(params["limit"]) : SIZE_MAX;
            // Reading `select` may add an empty entry to `params` in mid-loop. That is harmless to
            // the filter, since `select` is reserved.
            for (const auto& row : rows)
                if (row_matches(row, params) && list.size() < limit) list.push_back(selected(row, params["select"]));
            return Reply::json(200, list);
        }
        if (request.method == "POST") {
            // A single object and an array of objects take the same path below.
            Json incoming = body.is_array() ? body : Json::array({body});
            Json written = Json::array();
            std::vector<std::string> keys;
            if (params.count("on_conflict")) {
                std::string text = params["on_conflict"];
                size_t start = 0;
                while (start <= text.size()) {
                    size_t end = text.find(',', start);
                    if (end == std::string::npos) end = text.size();
                    // `on_conflict=a,b` gives the two keys `a` and `b`. Without the parameter the
                    // list stays empty and each posted row is inserted.
                    keys.push_back(text.substr(start, end - start));
                    start = end + 1;
                }
            }
            for (Json row : incoming) {
                if (!row.is_object()) return Reply::json(400, Json{{"code", "22P02"}, {"message", "invalid input"}});
                // Filled in before the conflict test, so a conflict key that includes `user_id`
                // finds the caller's own row even when the body leaves it out.
                if (!row.contains("user_id") && table != "lm_challenges" && table != "lm_awards") row["user_id"] = *user;
                Json* existing = nullptr;
                if (!keys.empty())
                    for (auto& old : rows) {
                        bool same = true;
                        // A key missing on both sides compares equal, as null with null. The
                        // search runs again for each posted row, so a later row of the batch can
                        // update one inserted just before it.
                        for (const auto& key : keys) same = same && old.value(key, Json()) == row.value(key, Json());
                        if (same) existing = &old;
                    }
                if (existing) {
                    // Merges: columns the request does not name keep their stored values.
                    for (auto& [key, value] : row.items()) (*existing)[key] = value;
                    written.push_back(*existing);
                } else {
                    // These three tables get no generated id, so a row in them has one only if the
                    // client sent it.
                    if (!row.contains("id") && table != "lm_votes" && table != "lm_profiles" && table != "lm_progress")
                        row["id"] = "row-" + std::to_string(next_row++);
                    if (!row.contains("created_at")) row["created_at"] = iso_now(0);
                    rows.push_back(row);
                    written.push_back(row);
                }
            }
            // The rows are sent back only when the `Prefer` header asked for them; otherwise the
            // answer is an empty 201.
            return representation ? Reply::json(201, written) : Reply::empty(201);
        }
        if (request.method == "PATCH" || request.method == "DELETE") {
            // Rebuilds the table from the rows to keep and assigns it after the loop, so nothing
            // is removed from the array during iteration. No match is still a success, with an
            // empty list or a 204.
            Json kept = Json::array();
            Json touched = Json::array();
            for (auto& row : rows) {
                // In `lm_votes` a user can change or delete only their own rows, whatever the
                // filters say. For the other tables the filters alone decide.
                bool hit = row_matches(row, params) && (table != "lm_votes" || row.value("user_id", "") == *user);
                if (hit && request.method == "PATCH")
                    for (auto& [key, value] : body.items()) row[key] = value;
                // Runs after the update, so a PATCH reports the new values and a DELETE reports
                // the row as it was.
                if (hit) touched.push_back(row);
                if (!hit || request.method == "PATCH") kept.push_back(row);
            }
            rows = kept;
            return representation ? Reply::json(200, touched) : Reply::empty(204);
        }
        return Reply::json(405, Json{{"message", "method not allowed"}});
    }

    // Serves the `lumora` bucket. `objects` is keyed by what follows the bucket name, so
    // `lumora/a/b.png` is stored under `a/b.png`. Names are used as they appear in the request
    // path, escapes included, so upload and download must spell them alike.
    Reply storage(const RecordedRequest& request, const std::string& rest) {
        const std::string sign = "sign/lumora/";
        const std::string plain = "lumora/";
        if (request.method == "GET" && rest.rfind(sign, 0) == 0) {
            // Placed before the user check because these requests carry no bearer. The path alone
            // selects the object.
            auto it = objects.find(rest.substr(sign.size()));
            if (it == objects.end()) return Reply::json(404, Json{{"error", "not_found"}, {"message", "Object not found"}});
            return Reply::bytes(it->second.first, it->second.second);
        }
        auto user = user_of(request);
        if (!user) return Reply::json(400, Json{{"statusCode", "403"}, {"error", "Unauthorized"}, {"message", "invalid JWT"}});
        if (request.method == "POST" && rest.rfind(sign, 0) == 0) {
            std::string object = rest.substr(sign.size());
            if (!objects.count(object)) return Reply::json(400, Json{{"error", "not_found"}, {"message", "Object not found"}});
            // The address is relative to `/storage/v1`: with that in front, it leads to the signed
            // GET above.
            return Reply::json(200, Json{{"signedURL", "/object/sign/lumora/" + object + "?token=signed-" + std::to_string(next_token++)}});
        }
        if (rest.rfind(plain, 0) != 0) return Reply::json(404, Json{{"error", "not_found"}, {"message", "Bucket not found"}});
        std::string object = rest.substr(plain.size());
        if (request.method == "POST" || request.method == "PUT") {
            // POST and PUT both create or overwrite. The upload's content type is kept and comes
            // back with the signed download.
            objects[object] = {request.body, request.header("Content-Type").value_or("")};
            return Reply::json(200, Json{{"Key", "lumora/" + object}});
        }
        if (request.method == "DELETE") {
            if (!objects.erase(object)) return Reply::json(400, Json{{"error", "not_found"}, {"message", "Object not found"}});
            return Reply::json(200, Json{{"message", "Successfully deleted"}});
        }
        return Reply::json(405, Json{{"message", "method not allowed"}});
    }

    // Sleeps in small steps so that stopping the server is never held up by a scripted wait.
    void wait(std::chrono::milliseconds duration) const {
        // A zero duration returns at once, so requests without a scripted wait are not slowed. The
        // steady clock keeps clock changes from altering the wait.
        auto until = std::chrono::steady_clock::now() + duration;
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Runs on the server's worker threads, several at a time. The lock is taken for the lookup and
    // again for the built-in answer, but not while waiting or running a route. A held request
    // therefore does not block others, and a route may call the public methods itself.
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        // Uses the raw target, so escapes in the path are not decoded. Routes must be registered
        // with the path as it is sent.
        auto mark = req.target.find('?');
        request.path = req.target.substr(0, mark);
        request.query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
        // The library adds these four entries to the headers itself; skipping them leaves what the
        // client sent.
        for (const auto& [key, value] : req.headers)
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT")
                request.headers.emplace_back(key, value);
        request.body = req.body;

        // Copied out under the lock, so replacing or clearing routes meanwhile does not affect the
        // one being run. It stays empty when nothing is scripted.
        Route route;
        std::chrono::milliseconds held{0};
        {
            std::lock_guard lock(mutex);
            // Logged before the wait, so a test can see that a request has arrived while its
            // answer is still held back.
            log.push_back(request);
            if (auto it = routes.find({request.method, request.path}); it != routes.end()) route = it->second;
            if (auto it = delays.find({request.method, request.path}); it != delays.end()) held = it->second;
        }
        // This wait comes before the answer is worked out, the reply's own delay after it. A held
        // built-in request has therefore not changed any state yet.
        wait(held);
        Reply reply;
        if (route) {
            reply = route(request);
        } else {
            std::lock_guard lock(mutex);
            reply = builtin(request);
        }
        wait(reply.delay);
        // A scripted answer goes out as scripted: the library would otherwise cut its body to the
        // Range the request asked for.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers) res.set_header(key, value);
        std::string type = reply.content_type.empty() ? "application/octet-stream" : reply.content_type;
        // Shared with the callbacks below, which the library runs after this method has returned
        // and `reply` is gone.
        auto body = std::make_shared<std::string>(reply.body);
        // Without a trickle size the whole body is one piece, and at least 1 keeps the size above
        // zero for an empty body. Ten bytes in pieces of 4 go out as 4, 4 and 2, with two gaps.
        size_t piece = reply.trickle_piece > 0 ? reply.trickle_piece : std::max<size_t>(body->size(), 1);
        auto gap = reply.trickle_gap;
        // The next piece of the body from `offset`, after the gap when it is not the first.
        auto send_piece = [this, body, piece, gap](size_t offset, size_t room, httplib::DataSink& sink) {
            if (offset > 0) wait(gap);
            // Returning false makes the library drop the connection, so a slow body does not hold
            // up `stop()`.
            if (stopping) return false;
            // Callers must make sure that `offset` is below the body size, or the unsigned
            // subtraction would wrap round.
            size_t n = std::min({piece, room, body->size() - offset});
            return sink.write(body->data() + offset, n);
        };
        // When several options are set, `stall_body` wins over the others and `no_length` over a
        // declared length. Here the client is given no length and can't tell in advance how much
        // will come.
        if (reply.no_length && !reply.stall_body) {
            res.set_content_provider(type.c_str(), [body, send_piece](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return send_piece(offset, body->size() - offset, sink);
            });
        } else if ((reply.declared_length || reply.trickle_piece > 0) && !reply.stall_body) {
            // The declared length may differ from the real one. With a body of 10 bytes and 100
            // declared, ten are sent and the connection ends early; with 4 declared, only four are
            // sent. A trickled body without a declared length announces its true size.
            size_t declared = static_cast<size_t>(reply.declared_length.value_or(body->size()));
            res.set_content_provider(declared, type.c_str(),
                                     [body, send_piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Past what the body holds: end the connection short of the length.
                                         if (offset >= body->size()) return false;
                                         return send_piece(offset, length, sink);
                                     });
        } else if (reply.stall_body) {
            res.set_chunked_content_provider(reply.content_type.empty() ? "application/json" : reply.content_type,
                                             [this](size_t, httplib::DataSink& sink) {
                                                 // Sends the start of a body and then nothing more
                                                 // until the server stops or an hour passes, so the
                                                 // client sees an answer that began but does not
                                                 // finish.
                                                 sink.write("{", 1);
                                                 wait(std::chrono::hours(1));
                                                 return false;
                                             });
        } else if (!reply.body.empty() || !reply.content_type.empty()) {
            // Reached when there is a body or a content type. With neither, as from
            // `Reply::empty`, only the status and headers go out.
            res.set_content(reply.body, reply.content_type.empty() ? "application/octet-stream" : reply.content_type);
        }
    }
};

FakeBackend::FakeBackend() : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    // Captures the heap object, not `this`, so the reference is good for as long as `m_impl` holds
    // it.
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    impl.server.Options(".*", handler);
    // Binding happens on the calling thread, so the port is known, and a failure can be thrown,
    // before the server thread exists.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("fake backend: cannot bind 127.0.0.1");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // Waits up to 1000 steps of about a millisecond for the accept loop, so that a `stop()` right
    // after construction meets a running server.
    for (int i = 0; i < 1000 && !impl.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBackend::~FakeBackend() { stop(); }

// The flag must be set first: it releases handlers inside `wait`, which the server would otherwise
// have to wait for before its thread can be joined. The `joinable` test lets the destructor call
// this again after an explicit stop.
void FakeBackend::stop() {
    m_impl->stopping = true;
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

int FakeBackend::port() const { return m_impl->port; }
std::string FakeBackend::url() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

// Replaces an earlier route for the same method and path, and overrides the built-in behaviour
// there. Paths match exactly, without the query and without patterns.
void FakeBackend::on(const std::string& method, const std::string& path, Route route) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{method, path}] = std::move(route);
}

// The reply is captured by value and given to each matching request, until it is replaced or
// cleared.
void FakeBackend::reply(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeBackend::serve_file(const std::string& path, std::string bytes, std::string content_type) {
    reply("GET", path, Reply::bytes(std::move(bytes), std::move(content_type)));
}

// Kept apart from the routes, so it holds back built-in answers as well as scripted ones.
void FakeBackend::delay(const std::string& method, const std::string& path, std::chrono::milliseconds duration) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->delays[{method, path}] = duration;
}

// Returns to built-in answers without waits. Users, tokens, tables and the request log are kept.
void FakeBackend::clear_routes() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes.clear();
    m_impl->delays.clear();
}

// Returns a copy, so the caller can walk through it while new requests are being logged.
std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

// Matches any method, and the path without its query.
std::vector<RecordedRequest> FakeBackend::requests_to(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<RecordedRequest> found;
    for (const auto& request : m_impl->log)
        if (request.path == path) found.push_back(request);
    return found;
}

void FakeBackend::clear_requests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
}

void FakeBackend::add_user(FakeUser user) {
    std::lock_guard lock(m_impl->mutex);
    // The third user added without an id becomes `user-3`, the same numbering that sign-up uses.
    if (user.id.empty()) user.id = "user-" + std::to_string(m_impl->users.size() + 1);
    m_impl->users.push_back(std::move(user));
}

void FakeBackend::set_confirm_signups(bool needed) { std::lock_guard lock(m_impl->mutex); m_impl->confirm_signups = needed; }
// Affects token answers from now on; tokens already issued are unchanged.
void FakeBackend::set_expires_in(std::int64_t seconds) { std::lock_guard lock(m_impl->mutex); m_impl->expires_in = seconds; }
void FakeBackend::set_me(Json me) { std::lock_guard lock(m_impl->mutex); m_impl->me = std::move(me); }
void FakeBackend::set_products(Json rows) { std::lock_guard lock(m_impl->mutex); m_impl->products = std::move(rows); }
void FakeBackend::set_suggestion_limit(int per_day) { std::lock_guard lock(m_impl->mutex); m_impl->suggestion_limit = per_day; }

// Logs a user in without a request, and without looking at the password or confirmation. The pair
// is recorded like one from a login, so the server accepts it at once. An unknown email throws.
FakeTokens FakeBackend::issue_tokens(const std::string& email) {
    std::lock_guard lock(m_impl->mutex);
    const FakeUser* user = m_impl->user_by_email(email);
    if (!user) throw std::runtime_error("fake backend: no user " + email);
    return m_impl->issue(*user);
}

// All reviews with all their columns, in insertion order, whatever their status or user.
Json FakeBackend::reviews() const { std::lock_guard lock(m_impl->mutex); return m_impl->review_rows; }
Json FakeBackend::suggestions() const { std::lock_guard lock(m_impl->mutex); return m_impl->suggestion_rows; }

// Supplies the id, null `title` and `reply`, and both times when absent. The caller must give the
// other columns that the reads use, such as `product_id`, `user_id`, `status`, `rating`, `body`
// and `display_name`, because those reads index constant rows, where a missing key is not allowed.
void FakeBackend::add_review(Json row) {
    std::lock_guard lock(m_impl->mutex);
    if (!row.contains("id")) row["id"] = m_impl->next_row++;
    for (const char* key : {"title", "reply"})
        if (!row.contains(key)) row[key] = nullptr;
    if (!row.contains("created_at")) row["created_at"] = iso_now(0);
    if (!row.contains("updated_at")) row["updated_at"] = row["created_at"];
    m_impl->review_rows.push_back(std::move(row));
}

// A table that was never touched gives an empty array and is not created by asking.
Json FakeBackend::lm_rows(const std::string& table) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lm_tables.value(table, Json::array());
}
// Replaces the whole table. The name is the last part of the request path with its prefix, as in
// `lm_votes`.
void FakeBackend::set_lm_rows(const std::string& table, Json rows) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->lm_tables[table] = std::move(rows);
}
void FakeBackend::set_lm_admin(bool admin) { std::lock_guard lock(m_impl->mutex); m_impl->lm_admin = admin; }
void FakeBackend::set_lm_week(Json challenges) { std::lock_guard lock(m_impl->mutex); m_impl->lm_week = std::move(challenges); }
// Replaces the previous list. Rows of a listed table are kept and can be reached again once its
// name is dropped.
void FakeBackend::set_lm_absent(std::vector<std::string> tables) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->lm_absent = std::move(tables);
}
// Takes the name without the bucket, so an upload to `/storage/v1/object/lumora/a/b.png` is found
// as `a/b.png`. Only the bytes are returned, not the content type.
std::optional<std::string> FakeBackend::stored_object(const std::string& path) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->objects.find(path);
    if (it == m_impl->objects.end()) return std::nullopt;
    return it->second.first;
}

// Applies a JSON description on top of the present state; absent keys change nothing. It takes no
// lock itself, because the methods it calls do. Users and reviews are added to those already
// there, while the other settings are replaced.
void FakeBackend::apply_script(const Json& script) {
    for (const auto& user : script.value("users", Json::array()))
        add_user(FakeUser{user.value("email", ""), user.value("password", ""), user.value("id", ""),
                          user.value("confirmed", true)});
    if (script.contains("confirm_signups")) set_confirm_signups(script["confirm_signups"].get<bool>());
    if (script.contains("expires_in")) set_expires_in(script["expires_in"].get<std::int64_t>());
    if (script.contains("me")) set_me(script["me"]);
    if (script.contains("products")) set_products(script["products"]);
    for (const auto& row : script.value("reviews", Json::array())) add_review(row);
    if (auto lm = script.value("lm", Json::object()); lm.is_object()) {
        // Held in a variable because `items()` only refers to its object; looping over the items
        // of a temporary would leave it dangling.
        Json tables = lm.value("tables", Json::object());
        for (const auto& [table, rows] : tables.items()) set_lm_rows(table, rows);
        if (lm.contains("admin")) set_lm_admin(lm["admin"].get<bool>());
        if (lm.contains("week")) set_lm_week(lm["week"]);
        if (lm.contains("absent")) set_lm_absent(lm["absent"].get<std::vector<std::string>>());
    }
    // Each entry holds both the route and its reply. When two share a method and path, the later
    // one stays.
    for (const auto& entry : script.value("replies", Json::array()))
        reply(entry.value("method", "GET"), entry.value("path", "/"), Reply::from_json(entry));
}

std::string FakeBackend::refused_url() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, which asks the system for a free port; `getsockname` then
    // tells which one was chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    ::close(fd);  // bound but never listening: connections to it are refused
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace zrt::testing
