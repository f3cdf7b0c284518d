/*
 * Runs blocking HTTP exchanges over libcurl, with a fresh handle for each call, and delivers the
 * body to memory, to the caller's callback or to a file. Both `send` and `download` go through
 * `perform`, which sets the options, blocks in curl and turns the outcome into a response or a
 * failure. Meanwhile `on_header` refills the header list and `on_body` routes each chunk, both
 * reaching their state through a `Transfer` on the stack of `perform`. A download's `FileSink`
 * stays closed until a success status brings body bytes, because opening it depends on headers
 * already stored. Afterwards `download` reads the sink's counters to decide whether the file is
 * whole.
 */
#include "platform/http.h"

#include "base/embedded.h"
#include "base/json_parse.h"
#include "base/owned.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The root list is Debian's Mozilla bundle, copied into the executable so that the trust decision
// does not depend on what the user's system has installed.
ZRT_EMBEDDED_FILE(zrt_root_certificates)

namespace zrt::platform {

// A body cut short is refused before parsing, since a prefix can be valid JSON by itself: `123`
// broken off after two bytes would read as 12. A body that is literally `null` gives the same
// result as an unreadable one.
Json HttpResponse::json() const {
    if (!body_complete || body.empty()) return nullptr;
    auto value = parse_json(body);
    if (!value) return nullptr;
    return std::move(*value);
}

namespace {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlList = Owned<curl_slist, curl_slist_free_all>;

// The body of an answer that is not a success is kept only this far when downloading.
constexpr size_t max_error_body = 64 * 1024;

#ifdef ZRT_TEST_HOOKS
// Atomic because a test may change the caps while another thread is setting up a request; zero
// means no cap.
std::atomic<long> test_connect_ms{0};
std::atomic<long> test_total_ms{0};
constexpr const char* allowed_protocols = "http,https";
#else
constexpr const char* allowed_protocols = "https";
#endif

// A limit in milliseconds, where zero means none, lowered to the test cap when one is set.
long capped_ms(std::chrono::milliseconds limit, long cap) {
    long ms = static_cast<long>(limit.count());
    // A limit of zero counts as longer than the cap. With a cap of 200, a limit of 60000 becomes
    // 200, 0 becomes 200 and 50 stays 50; with a cap of 0 the limit passes unchanged.
    if (cap > 0 && (ms <= 0 || ms > cap)) return cap;
    return ms;
}

long connect_cap_ms() {
#ifdef ZRT_TEST_HOOKS
    return test_connect_ms.load();
#else
    return 0;
#endif
}

long total_cap_ms() {
#ifdef ZRT_TEST_HOOKS
    return test_total_ms.load();
#else
    return 0;
#endif
}

void init_curl_once() {
    static std::once_flag once;
    // Global setup must not run twice at once, so threads that arrive together wait here until the
    // first has finished it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// 206 is included, which is what lets the rest of a resumed file through to the sink.
bool is_success(long status) { return status >= 200 && status <= 299; }

// The result is a view into the caller's text, valid only as long as that text. Line ends are
// taken off the back because curl passes header lines with their CRLF.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool equal_without_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because `std::equal` would otherwise read past the end of a
    // shorter `b`. The casts matter too: `std::tolower` is undefined for negative values, which a
    // plain char can hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // Digits only, so "+5", " 5", "12a" and an empty text all give none.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches overflow: 18446744073709551616 is all digits but one more than 64 bits hold, so it
    // gives none rather than a wrapped number.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Where a download writes: opened once the final answer's first body bytes arrive.
struct FileSink {
    // Both pointers are borrowed from the caller of `download` and must outlive the transfer.
    const std::filesystem::path* path = nullptr;
    const DownloadOptions* options = nullptr;
    std::uint64_t existing = 0;  // bytes kept from before, asked to be continued
    UniqueFd fd;
    bool opened = false;
    bool resumed = false;
    // Bytes in the file, counting the kept part; it grows only after a whole chunk has been
    // written.
    std::uint64_t size = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> failure;  // why the transfer was stopped from here

    // Chooses between continuing and starting over by the status, not by what was asked. With 100
    // bytes kept, a 206 with `bytes 100-249/250` appends and expects 250 in total; a 200 means the
    // server sent the whole resource, so the file is truncated and counted from zero.
    bool open(const HttpResponse& response, long status) {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        if (status == 206) {
            auto range = response.content_range();
            // Appending puts the bytes right after the kept ones whatever offset they belong to,
            // so a range starting anywhere but at `existing` would corrupt the file. This is
            // checked before the file is touched.
            if (!range || range->unsatisfied || range->first != existing) {
                failure = "o servidor retomou a partir de outro byte, não do " + std::to_string(existing);
                return false;
            }
            resumed = existing > 0;
            size = existing;
            total = range->total;
            flags |= existing > 0 ? O_APPEND : O_TRUNC;
        } else {
            size = 0;
            total = response.content_length();
            flags |= O_TRUNC;
        }
        fd.reset(::open(path->c_str(), flags, 0644));
        if (!fd) {
            failure = "não consegui gravar " + path->string() + ": " + std::strerror(errno);
            return false;
        }
        opened = true;
        return true;
    }

    bool write(std::string_view chunk) {
        const char* p = chunk.data();
        size_t left = chunk.size();
        while (left > 0) {
            // `write` may take only part of the chunk, so the loop goes on from where it stopped;
            // a call interrupted by a signal is simply repeated.
            ssize_t n = ::write(fd.get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failure = "não consegui gravar " + path->string() + ": " + std::strerror(errno);
                return false;
            }
            p += n;
            left -= size_t(n);
        }
        size += chunk.size();
        // The chunk is already in the file and counted when the caller is asked, so stopping here
        // keeps it on disk although the download fails.
        if (options->on_progress && !options->on_progress(DownloadProgress{chunk.size(), size, total})) {
            failure = "o download foi interrompido";
            return false;
        }
        return true;
    }
};

// The context curl hands back to both callbacks. It owns nothing, and `perform` keeps everything
// it points to alive until curl returns.
struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    FileSink* file = nullptr;  // set for a download
    // Tells a stop made by a callback from a connection that broke, as only the latter may still
    // count as an answer.
    bool aborted_here = false;
};

// Called once for each header line, which is not null-terminated. Returning anything but the full
// length makes curl abort.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    try {
        std::string_view line(data, length);
        auto& headers = transfer->response->headers;
        if (line.starts_with("HTTP/")) {
            headers.clear();  // a new response: after a redirect or an interim answer
        } else if ((line.starts_with(' ') || line.starts_with('\t')) && !headers.empty()) {
            auto more = trim_blanks(line);  // a folded continuation line
            if (!more.empty()) headers.back().value.append(" ").append(more);
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Splits at the first colon, so a value may contain others. The blank line that ends
            // the headers has no colon and falls through all branches.
            headers.push_back({std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
        }
        return length;
    } catch (...) {
        transfer->aborted_here = true;
        return 0;  // nothing may cross the C callback
    }
}

// Sends each chunk to one destination: the file, else the request's callback, else memory. A
// download therefore never calls the request's own `on_body`. Returning less than the full length
// makes curl stop.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    std::string_view chunk(data, length);
    try {
        if (FileSink* file = transfer->file) {
            long status = 0;
            // `response.status` is filled only after curl returns, so the handle has to be asked
            // during the transfer.
            curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
            if (!is_success(status)) {
                auto& body = transfer->response->body;
                // Takes what still fits: with 65000 bytes held, 536 more are kept, and after that
                // nothing. The full length is still returned below, so the exchange ends normally
                // and the status reaches the caller.
                body.append(chunk.substr(0, max_error_body - std::min(max_error_body, body.size())));
                return length;
            }
            if (!file->opened && !file->open(*transfer->response, status)) {
                transfer->aborted_here = true;
                return 0;
            }
            if (!file->write(chunk)) {
                transfer->aborted_here = true;
                return 0;
            }
        } else if (transfer->request->on_body) {
            if (!transfer->request->on_body(chunk)) {
                transfer->aborted_here = true;
                return 0;
            }
        } else {
            transfer->response->body.append(chunk);
        }
        return length;
    } catch (...) {
        transfer->aborted_here = true;
        // A failure recorded earlier is more precise and is left in place.
        if (transfer->file && !transfer->file->failure) transfer->file->failure = "o download foi interrompido";
        return 0;  // makes curl stop with a write error
    }
}

// Runs one exchange. The response once a status came; a transfer that broke off in the body is an
// answer with `body_complete` false; a failure with the client's description otherwise.
Result<HttpResponse> perform(const HttpRequest& request, FileSink* file) {
    // A CR or LF in a value would end its header and start one of the sender's choosing.
    for (const auto& header : request.headers)
        if (!fits_in_header(header.name) || !fits_in_header(header.value))
            return fail("cabeçalho HTTP com caractere de controle recusado" +
                        (fits_in_header(header.name) ? ": " + header.name : std::string()));
    init_curl_once();
    CurlEasy curl(curl_easy_init());
    if (!curl) return fail("não foi possível iniciar o cliente HTTP");
    CURL* h = curl.get();

    HttpResponse response;
    Transfer transfer{h, &request, &response, file};
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allowed_protocols);
    // Redirect targets get the same restriction as the first address, so an https request cannot
    // be led on to plain http where only https is allowed.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.limits.redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, capped_ms(request.limits.connect, connect_cap_ms()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, capped_ms(request.limits.total, total_cap_ms()));
    // With a stall of 30, curl gives up after 30 seconds below one byte a second. It reports this
    // as a time-out, so `timed_out` is set for it as well.
    if (request.limits.stall.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall.count()));
    }
    // Keeps curl from using signals for its time-outs, which would affect the whole process and is
    // unsuitable with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    std::string_view roots = builtin_root_certificates();
    // NOCOPY makes curl read the embedded bytes in place, which works because they last as long as
    // the program. The cast only satisfies the C struct.
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    // Clears any default certificate directory built into libcurl; otherwise the system's roots
    // could be accepted beside the embedded ones.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Choosing HEAD by name alone would leave curl waiting for a body that never comes.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // curl does not copy these bytes, so the request must stay unchanged until the transfer
        // ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // A body makes curl send POST whatever was chosen above: name the method outright, so a
        // read with a body never reaches the server as a write.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // Keep the method asked for after a redirect (curl would turn POST into GET on 301-303).
        curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
        // A method that normally carries content says it has none (Content-Length: 0); without
        // that, a server may wait for a body until the connection ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CurlList headers;
    // curl adds "Expect: 100-continue" to larger bodies; the servers we talk to do not need it.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    for (const auto& header : request.headers) {
        std::string line = header.name + ": " + header.value;
        // Appending returns the head of the list, so ownership is given up for the call and taken
        // back from its result.
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // With 100 bytes kept this sends `Range: bytes=100-`, asking for everything from the 101st
    // byte on.
    if (file && file->existing > 0) {
        std::string range = "Range: bytes=" + std::to_string(file->existing) + "-";
        headers.reset(curl_slist_append(headers.release(), range.c_str()));
    }
    // curl keeps only the pointer; `headers` has to live until `curl_easy_perform` returns.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    // Checked before curl's own code, which would describe a full disk or a stopped download
    // merely as a write error.
    if (file && file->failure) return fail(*file->failure);
    if (code == CURLE_OK) return response;

    std::string description = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // Status and headers arrived but the body did not come whole: an answer with an unreadable body.
    bool answered = status >= 100 && (status < 300 || status >= 400);
    // A 3xx is left out because redirects are followed: it may be the last status seen when a
    // later hop failed, and is no final answer. So a 200 that times out in its body returns a
    // response, while a refusal by a callback is a failure.
    if (answered && !transfer.aborted_here &&
        (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
         code == CURLE_BAD_CONTENT_ENCODING)) {
        response.body_complete = false;
        response.interruption = description;
        response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
        return response;
    }
    return fail(description);
}

}  // namespace

std::string_view builtin_root_certificates() {
    return zrt_root_certificates_text();
}

// The view points into `headers` and dies with the response or when that list changes. With
// repeated headers the first wins.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equal_without_case(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
    auto value = header("Content-Length");
    if (!value) return std::nullopt;
    return parse_decimal(*value);
}

// From `bytes 100-249/250` the span is "100-249" and the size "250", giving first 100, last 249,
// total 250. Anything malformed gives none, never a partly filled range.
std::optional<ContentRange> HttpResponse::content_range() const {
    auto value = header("Content-Range");
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (!text.starts_with("bytes ")) return std::nullopt;
    text = trim_blanks(text.substr(6));
    auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view span = text.substr(0, slash), size = text.substr(slash + 1);
    ContentRange range;
    if (size != "*") {
        range.total = parse_decimal(size);
        if (!range.total) return std::nullopt;
    }
    if (span == "*") {
        if (!range.total) return std::nullopt;
        range.unsatisfied = true;
        return range;
    }
    auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = parse_decimal(span.substr(0, dash)), last = parse_decimal(span.substr(dash + 1));
    // `last` is inclusive and so must stay below the total: `0-9/10` is accepted, `0-10/10` is
    // not.
    if (!first || !last || *last < *first || (range.total && *last >= *range.total)) return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

bool fits_in_header(std::string_view text) {
    // Tabs are refused too, while an empty text passes. Without the cast, UTF-8 bytes could be
    // negative as char and be taken for control characters.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

Result<HttpResponse> HttpAgent::send(const HttpRequest& request) const { return perform(request, nullptr); }

Result<HttpDownload> HttpAgent::download(const HttpRequest& request, const std::filesystem::path& file,
                                         const DownloadOptions& options) const {
    FileSink sink;
    sink.path = &file;
    sink.options = &options;
    if (options.resume) {
        struct stat st {};
        // A missing file, or one that is not a regular file, leaves `existing` at zero, and then
        // no range is asked for.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sink.existing = static_cast<std::uint64_t>(st.st_size);
    }
    HttpDownload download;
    download.response = ZRT_TRY(perform(request, &sink));
    long status = download.response.status;
    // `on_body` opens the file, but curl does not call it when no bytes arrive, so that case is
    // handled here.
    if (is_success(status) && !sink.opened) {
        // An empty body still makes (or empties) the file.
        if (!sink.open(download.response, status)) return fail(*sink.failure);
    }
    if (status == 416 && sink.existing > 0) {
        // Asked to continue a file that is already whole.
        auto range = download.response.content_range();
        if (range && range->unsatisfied && range->total == sink.existing) {
            download.size = sink.existing;
            download.resumed = true;
            download.complete = true;
            return download;
        }
    }
    if (sink.opened) {
        download.size = sink.size;
    } else if (struct stat st {}; ::stat(file.c_str(), &st) == 0) {
        download.size = static_cast<std::uint64_t>(st.st_size);
    }
    download.resumed = sink.resumed;
    // The total is compared as well as the transfer's own outcome: 200 bytes of a known 250 is
    // incomplete even if curl saw no error. Without a known total, the clean end of the body
    // decides.
    download.complete = is_success(status) && download.response.body_complete &&
                        (!sink.total || sink.size == *sink.total);
    return download;
}

#ifdef ZRT_TEST_HOOKS
// `perform` reads the caps while setting its options, so a change affects later requests and not
// one already running.
void set_http_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    test_connect_ms = static_cast<long>(connect.count());
    test_total_ms = static_cast<long>(total.count());
}
#endif

}  // namespace zrt::platform
