#pragma once

#include "base/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrt::testing {

// One request as the fake received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // without the query, as sent (not decoded)
    std::string query;  // the raw text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The header's value (names compared without case), or none.
    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON; null when it is not JSON.
    Json json() const;
    // The bearer token of the Authorization header, or empty.
    std::string bearer() const;
    Json to_json() const;
};

// What a route answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // wait before answering at all
    bool stall_body = false;             // send status and headers, then never the body
    // Announce this Content-Length whatever the body holds; a shorter body then ends the connection.
    std::optional<std::uint64_t> declared_length;
    bool no_length = false;  // no Content-Length: the body ends when the connection closes
    // Send the body in pieces of this many bytes, `trickle_gap` apart (zero: at once).
    std::size_t trickle_piece = 0;
    std::chrono::milliseconds trickle_gap{0};

    static Reply json(int status, const Json& value);
    static Reply empty(int status);
    static Reply bytes(std::string data, std::string content_type = "application/octet-stream");
    // {status, body (JSON or text), delay_ms, stall_body, headers, declared_length, no_length,
    //  trickle_piece, trickle_gap_ms}
    static Reply from_json(const Json& script);
};

using Route = std::function<Reply(const RecordedRequest&)>;

// A user of the fake's authentication service.
struct FakeUser {
    std::string email;
    std::string password;
    std::string id;
    bool confirmed = true;
};

// Tokens the fake has issued and still accepts.
struct FakeTokens {
    std::string access_token;
    std::string refresh_token;
    std::string user_id;
    std::string email;
};

// A loopback stand-in for the hosted backend: authentication (password and refresh-token grants,
// sign-up, recovery, logout), the server function `me`, and the community tables, kept in memory.
// Every request is recorded; any method and path can be scripted to answer something else, to wait,
// or to stall in the body; files can be served with given bytes.
class FakeBackend {
public:
    FakeBackend();  // listening on 127.0.0.1, port chosen by the system
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    int port() const;
    std::string url() const;  // http://127.0.0.1:<port>
    static constexpr const char* anon_key = "fake-anon-key";  // the key its callers must send
    void stop();

    // Answers `method` `path` (path without query) with the route instead of the built-in behaviour.
    void on(const std::string& method, const std::string& path, Route route);
    void reply(const std::string& method, const std::string& path, Reply reply);
    void serve_file(const std::string& path, std::string bytes, std::string content_type = "application/octet-stream");
    // Holds the built-in answer to `method` `path` back for a while (concurrent-call tests).
    void delay(const std::string& method, const std::string& path, std::chrono::milliseconds duration);
    void clear_routes();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    void clear_requests();

    // The built-in behaviour's data.
    void add_user(FakeUser user);
    void set_confirm_signups(bool needed);     // sign-up answers the user without tokens
    void set_expires_in(std::int64_t seconds); // lifetime given with new tokens (default 3600)
    void set_me(Json me);                      // the `me` function's answer
    void set_products(Json rows);              // products_public rows
    void set_suggestion_limit(int per_day);    // default 10
    // Issues tokens for a known user as a login would (the user must exist).
    FakeTokens issue_tokens(const std::string& email);
    // Rows written by the calls (reviews with user_id, suggestions with user_id).
    Json reviews() const;
    Json suggestions() const;
    void add_review(Json row);  // a row of the reviews table (needs product_id, user_id, status...)

    // The sub-application's tables ("lm_..."): rows kept per table, read with `col=eq.<v>` filters,
    // `select` and `limit`, written with POST (upsert by `on_conflict`), PATCH and DELETE; the
    // caller's id fills a missing `user_id`. `rpc/lm_am_admin` answers the admin flag,
    // `rpc/lm_ensure_week` the open challenges. A table named absent answers 404.
    Json lm_rows(const std::string& table) const;
    void set_lm_rows(const std::string& table, Json rows);
    void set_lm_admin(bool admin);
    void set_lm_week(Json challenges);
    void set_lm_absent(std::vector<std::string> tables);
    // Storage of the bucket `lumora`: uploads kept by object path, removed, signed; a signed
    // address serves the bytes.
    std::optional<std::string> stored_object(const std::string& path) const;
    // Applies a JSON script: {users, confirm_signups, expires_in, me, products, reviews, replies,
    // lm: {tables: {name: rows}, admin, week, absent}}.
    void apply_script(const Json& script);

    // An address on which nothing listens (a refused connection).
    static std::string refused_url();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zrt::testing
