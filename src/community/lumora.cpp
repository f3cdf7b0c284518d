/*
 * Carries an embedded sub-application's table calls and file transfers to the account backend, and
 * saves its exports to disk. The table and storage commands load the backend settings, then hand
 * over to a function that checks the path, obtains a valid session, builds one HTTP request and
 * turns the answer into JSON. Refusals come before any request is sent, and failures travel as
 * JSON records with a status, a message and, past the first checks, a code. The save commands
 * check the Base64 text, ask for a path through a callback and write the decoded bytes.
 */
#include "community/community.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/guarded.h"
#include "base/text.h"
#include "platform/http.h"

#include <atomic>
#include <cctype>

namespace zrt::community {

namespace {

constexpr std::string_view no_backend_text = "servidor de contas não configurado neste launcher";
constexpr std::string_view bucket = "lumora";

#ifdef ZRT_TEST_HOOKS
// Zero or less leaves the default limits in force. It is atomic so that a test may change it while
// calls run on other threads.
std::atomic<long> test_request_limit_ms{0};
#endif

// The whole-request limit of a table, sign or remove call: build_agent's, unless a test shortened it.
platform::HttpLimits call_limits() {
    platform::HttpLimits limits;
#ifdef ZRT_TEST_HOOKS
    if (long ms = test_request_limit_ms.load(); ms > 0) limits.total = std::chrono::milliseconds(ms);
#endif
    return limits;
}

// Uploads may be large and links slow: a transfer ends only when it stalls, never on the clock.
platform::HttpLimits upload_limits() {
    platform::HttpLimits limits;
    // With the total switched off, a twenty-minute upload goes through as long as it keeps moving;
    // the 60-second stall limit is what ends a dead one.
    limits.total = std::chrono::milliseconds(0);
    limits.stall = std::chrono::seconds(60);
    return limits;
}

Failure lm_error(int status, std::string code, std::string message) {
    return fail_record(Json{{"status", status}, {"code", std::move(code)}, {"message", std::move(message)}});
}

// The two early refusals carry no code.
Failure lm_early_error(int status, std::string message) {
    return fail_record(Json{{"status", status}, {"message", std::move(message)}});
}

// Status 0 means no HTTP answer arrived. The missing-backend refusal uses 0 too, but without a
// code, so "network" tells the two apart.
Failure network_error(const std::string& transport) {
    return lm_error(0, "network", "sem conexão com o servidor (" + transport + ")");
}

Failure bad_path(const std::string& path) { return lm_error(400, "bad_path", "caminho não permitido: " + path); }

bool is_lower_name_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; }

bool is_file_name_char(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// A table or function path the sub-application may reach: "[rpc/]lm_<lower-case name>[?query]",
// with no "#" in the query and no ".." anywhere.
bool rest_path_allowed(std::string_view path) {
    auto mark = path.find('?');
    // Without a "?" the mark is npos and substr takes the whole path. For "rpc/lm_top?limit=5" the
    // name becomes "rpc/lm_top", then "lm_top", which passes.
    std::string_view name = path.substr(0, mark);
    // One prefix is removed at most, so "rpc/rpc/lm_x" fails the next check. Any other slash fails
    // the character loop.
    if (name.starts_with("rpc/")) name.remove_prefix(4);
    if (!name.starts_with("lm_")) return false;
    for (char c : name)
        if (!is_lower_name_char(c)) return false;
    // A "#" would start a URL fragment, and the rest of the query would not reach the server.
    if (mark != std::string_view::npos && path.substr(mark + 1).find('#') != std::string_view::npos) return false;
    // The search covers the query as well, so "lm_a?x=1..2" is refused too.
    return path.find("..") == std::string_view::npos;
}

// "<user id>/<videos|models>/<file name>" with a 36-character id of hex digits and dashes and a
// file name of 1 to 120 safe characters that does not begin with ".".
bool storage_path_allowed(std::string_view path) {
    auto first = path.find('/');
    if (first == std::string_view::npos) return false;
    auto second = path.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    std::string_view owner = path.substr(0, first);
    std::string_view kind = path.substr(first + 1, second - first - 1);
    // Only the first two slashes split the path. A third one stays in the name and is refused
    // there, because a slash is not a file name character.
    std::string_view name = path.substr(second + 1);
    if (owner.size() != 36) return false;
    for (char c : owner)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    if (kind != "videos" && kind != "models") return false;
    // Refusing a leading dot rules out "." and ".." as names, while "a..b" remains allowed.
    if (name.empty() || name.size() > 120 || name.front() == '.') return false;
    for (char c : name)
        if (!is_file_name_char(c)) return false;
    return true;
}

// The answer of a successful call: its JSON, or null when empty or not JSON.
Json success_value(const platform::HttpResponse& response) { return response.json(); }

// The filter label of a file-name extension (lower case).
std::string filter_label(const std::string& extension) {
    if (extension == "lumora") return "Cena do Lumora";
    if (extension == "jpg" || extension == "jpeg") return "Foto JPEG";
    if (extension == "png") return "Imagem PNG";
    if (extension == "mp4") return "Vídeo MP4";
    return "Arquivo";
}

// The bytes are decoded straight into the file a piece at a time: a long video never sits in
// memory twice, as text and as bytes.
constexpr size_t save_piece = 1 << 20;

// Writes checked Base64 text, decoded, at the chosen path.
Result<Json> write_chosen(const std::optional<std::string>& chosen, std::string_view data) {
    // A cancelled dialog answers null rather than failing, and so does a path that is not
    // absolute.
    if (!chosen || chosen->empty() || chosen->front() != '/') return Json(nullptr);
    fs::path path(*chosen);
    // The lambda holds only a view of the text, so the caller's string must live until this call
    // returns; both save functions own theirs that long.
    auto written = write_file_atomic_from(path, [data](const ChunkWriter& write) {
        return decode_base64_chunks(data, save_piece, write);
    });
    if (!written) return fail(path_text(path) + ": " + written.error());
    return Json(path_text(path));
}

}  // namespace

#ifdef ZRT_TEST_HOOKS
void set_lumora_request_limit_for_tests(std::chrono::milliseconds limit) {
    test_request_limit_ms = static_cast<long>(limit.count());
}
#endif

// "%" is among the kept characters, so a query that already contains "%20" is not escaped a second
// time, while a raw space is.
std::string encode_query_bytes(std::string_view query) {
    // Only bytes that cannot stand in a request line are encoded: every printable one stays.
    return percent_encode(query, R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)");
}

// Answers with a value in each case, never a failure: no backend gives server false, a backend
// without a usable session gives server true with an empty user_id, and a signed-in user gives all
// three members filled.
Result<Json> lm_session() {
    auto backend = account::load_backend_config();
    if (!backend) return Json{{"server", false}, {"user_id", ""}, {"email", ""}};
    auto session = account::valid_session(*backend, account::session_location());
    if (!session) return Json{{"server", true}, {"user_id", ""}, {"email", ""}};
    return Json{{"server", true}, {"user_id", session->user_id}, {"email", session->email}};
}

Result<Json> proxy_lumora_rest(const Backend& backend, const std::string& location, const std::string& method,
                               const std::string& path, const std::optional<Json>& body,
                               const std::optional<std::string>& prefer) {
    // Path and method are checked before the session is fetched, so a refused call costs no
    // session work and gives the same answer whether or not the user is signed in.
    if (!rest_path_allowed(path)) return bad_path(path);
    if (method != "GET" && method != "POST" && method != "PATCH" && method != "DELETE")
        return lm_error(400, "bad_method", method);
    auto session = account::valid_session(backend, location);
    if (!session) return lm_error(401, "no_session", session.error());

    auto mark = path.find('?');
    std::string target = path.substr(0, mark);
    // The name part holds only checked characters, so the query alone needs encoding.
    if (mark != std::string::npos) target += "?" + encode_query_bytes(std::string_view(path).substr(mark + 1));

    platform::HttpRequest request;
    request.method = method;
    request.url = backend.url + "/rest/v1/" + target;
    request.headers = {{"apikey", backend.anon_key},
                       {"Authorization", "Bearer " + session->access_token},
                       {"Content-Type", "application/json"}};
    if (prefer) request.headers.push_back({"Prefer", *prefer});
    // A JSON null counts as no body. The replace handler matters because dump throws on invalid
    // UTF-8 by default; here bad bytes become the replacement character.
    if (body && !body->is_null()) request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    request.limits = call_limits();

    auto response = platform::build_agent().send(request);
    if (!response) return network_error(response.error());
    if (response->status >= 200 && response->status <= 299) return success_value(*response);
    Json parsed = response->json();
    // The server's own code is passed on, next to the local "bad_path", "bad_method", "no_session"
    // and "network".
    std::string code = text_member(parsed, "code");
    auto status = static_cast<std::uint16_t>(response->status);
    return lm_error(status, code, account::server_error_text(parsed, status));
}

Result<Json> call_lumora_storage(const Backend& backend, const std::string& location, const std::string& op,
                                 const std::string& path, std::string bytes, const std::string& content_type) {
    if (!storage_path_allowed(path)) return bad_path(path);
    auto session = account::valid_session(backend, location);
    if (!session) return lm_error(401, "no_session", session.error());
    // Signing is exempt, so a link to another user's file can be requested and the server decides.
    // An unknown op on another user's path ends here with 403, before "bad_op" is reached.
    if (op != "sign" && !path.starts_with(session->user_id + "/"))
        return lm_error(403, "not_owner", "só dá para mexer nos próprios arquivos");

    // The path check admits only letters, digits, dots, underscores, dashes and the two slashes,
    // so the path goes into the URL unescaped.
    std::string object = std::string(bucket) + "/" + path;
    platform::HttpRequest request;
    request.headers = {{"apikey", backend.anon_key}, {"Authorization", "Bearer " + session->access_token}};
    request.limits = call_limits();
    if (op == "upload") {
        request.method = "POST";
        request.url = backend.url + "/storage/v1/object/" + object;
        request.headers.push_back({"Content-Type", content_type});
        // Lets an upload replace an object already stored at the same path.
        request.headers.push_back({"x-upsert", "true"});
        request.body = std::move(bytes);
        // Must replace the limits set above, or the total limit would cut off a long upload.
        request.limits = upload_limits();
    } else if (op == "remove") {
        request.method = "DELETE";
        request.url = backend.url + "/storage/v1/object/" + object;
    } else if (op == "sign") {
        request.method = "POST";
        request.url = backend.url + "/storage/v1/object/sign/" + object;
        request.headers.push_back({"Content-Type", "application/json"});
        // The signed address stays valid for 3600 seconds, one hour.
        request.body = R"({"expiresIn":3600})";
    } else {
        return lm_error(400, "bad_op", op);
    }

    auto response = platform::build_agent().send(request);
    if (!response) return network_error(response.error());
    auto status = static_cast<std::uint16_t>(response->status);
    if (status < 200 || status > 299) return lm_error(status, "storage", account::server_error_text(response->json(), status));
    Json answer = success_value(*response);
    if (op != "sign") return answer;
    // Neither member is expected to be missing; then the address is the bucket's sign root.
    std::string signed_path;
    // Accepts both spellings; the first one that holds a string wins. With neither, signed_path
    // stays empty and the call fails below.
    for (const char* member : {"signedURL", "signedUrl"}) {
        if (!answer.is_object()) break;
        if (auto it = answer.find(member); it != answer.end() && it->is_string()) {
            signed_path = it->get<std::string>();
            break;
        }
    }
    // This failure still carries the 2xx status, so a caller cannot judge success by the status
    // alone.
    if (signed_path.empty()) return lm_error(status, "storage", "o servidor não mandou o endereço assinado");
    // The signed text is appended as received, so it has to begin with a slash.
    return Json{{"url", backend.url + "/storage/v1" + signed_path}};
}

Result<Json> lm_rest(std::string method, std::string path, std::optional<Json> body, std::optional<std::string> prefer) {
    auto backend = account::load_backend_config();
    if (!backend) return lm_early_error(0, std::string(no_backend_text));
    return proxy_lumora_rest(*backend, account::session_location(), method, path, body, prefer);
}

Result<Json> lm_storage(std::string op, std::string path, std::optional<std::string> data,
                        std::optional<std::string> content_type) {
    auto backend = account::load_backend_config();
    if (!backend) return lm_early_error(0, std::string(no_backend_text));
    std::string bytes;
    // Broken Base64 is refused before any session or network work. Without data the bytes stay
    // empty, which suits sign and remove, as neither reads them.
    if (data) {
        auto decoded = decode_base64(*data);
        if (!decoded) return lm_early_error(400, decoded.error());
        bytes = std::move(*decoded);
        data.reset();  // the upload holds the bytes alone, not their text too
    }
    return call_lumora_storage(*backend, account::session_location(), op, path, std::move(bytes),
                               content_type.value_or("application/octet-stream"));
}

// Broken text is refused before the dialog is shown.
Result<Json> save_lumora_file(const std::string& name, std::string data, const AskSavePath& ask) {
    ZRT_TRY(check_base64(data));
    std::string file_name = fs::path(name).filename().string();
    SavePrompt prompt{"Salvar", name, std::nullopt};
    // The dot is sought in the last path component only. "Cena.LUMORA" gives the extension
    // "lumora" and its label; "cena" and "cena." give no filter.
    if (auto dot = file_name.rfind('.'); dot != std::string::npos && dot + 1 < file_name.size()) {
        std::string extension = file_name.substr(dot + 1);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        prompt.filter = SaveFilter{filter_label(extension), extension};
    }
    return write_chosen(ask(prompt), data);
}

Result<Json> save_lumora_video(const std::string& name, std::string data, const AskSavePath& ask) {
    ZRT_TRY(check_base64(data));
    // The MP4 filter is fixed, whatever extension the proposed name has.
    return write_chosen(ask(SavePrompt{"Salvar o vídeo", name, SaveFilter{"Vídeo MP4", "mp4"}}), data);
}

}  // namespace zrt::community
