#include "platform/http.h"

#include "base/json_parse.h"
#include "base/owned.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

extern "C" {
extern const char zrt_root_certificates_start[];
extern const char zrt_root_certificates_end[];
}

// The root list is Debian's Mozilla bundle, copied into the executable so that the trust decision
// does not depend on what the user's system has installed.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global zrt_root_certificates_start\n"
    "zrt_root_certificates_start:\n"
    ".incbin \"" ZRT_ROOT_CERTIFICATES_PATH "\"\n"
    ".global zrt_root_certificates_end\n"
    "zrt_root_certificates_end:\n"
    ".byte 0\n"
    ".previous\n");

namespace zrt::platform {

Json HttpResponse::json() const {
    if (!body_complete || body.empty()) return nullptr;
    auto value = parse_json(body);
    if (!value) return nullptr;
    return std::move(*value);
}

namespace {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlList = Owned<curl_slist, curl_slist_free_all>;

constexpr long connect_timeout_ms = 10'000;
constexpr long total_timeout_ms = 60'000;
constexpr long max_redirects = 5;

#ifdef ZRT_TEST_HOOKS
std::atomic<long> test_connect_ms{0};
std::atomic<long> test_total_ms{0};
constexpr const char* allowed_protocols = "http,https";
#else
constexpr const char* allowed_protocols = "https";
#endif

long connect_limit_ms() {
#ifdef ZRT_TEST_HOOKS
    if (long ms = test_connect_ms.load()) return ms;
#endif
    return connect_timeout_ms;
}

long total_limit_ms() {
#ifdef ZRT_TEST_HOOKS
    if (long ms = test_total_ms.load()) return ms;
#endif
    return total_timeout_ms;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest* request;
    HttpResponse* response;
    bool aborted_by_sink = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    try {
        if (transfer->request->on_body) {
            if (!transfer->request->on_body(std::string_view(data, length))) {
                transfer->aborted_by_sink = true;
                return 0;
            }
        } else {
            transfer->response->body.append(data, length);
        }
        return length;
    } catch (...) {
        transfer->aborted_by_sink = true;
        return 0;  // makes curl stop with a write error
    }
}

}  // namespace

std::string_view builtin_root_certificates() {
    return std::string_view(zrt_root_certificates_start,
                            static_cast<size_t>(zrt_root_certificates_end - zrt_root_certificates_start));
}

bool fits_in_header(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

Result<HttpResponse> HttpAgent::send(const HttpRequest& request) const {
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
    Transfer transfer{&request, &response};
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allowed_protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_limit_ms());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_limit_ms());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    std::string_view roots = builtin_root_certificates();
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // Keep the method asked for after a redirect (curl would turn POST into GET on 301-303).
        curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }

    CurlList headers;
    // curl adds "Expect: 100-continue" to larger bodies; the servers we talk to do not need it.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    for (const auto& header : request.headers) {
        std::string line = header.name + ": " + header.value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    if (code == CURLE_OK) return response;

    // Status and headers arrived but the body did not come whole: an answer with an unreadable body.
    bool answered = status >= 100 && (status < 300 || status >= 400);
    if (answered && !transfer.aborted_by_sink &&
        (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
         code == CURLE_BAD_CONTENT_ENCODING)) {
        response.body_complete = false;
        return response;
    }
    std::string description = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
    return fail(description);
}

#ifdef ZRT_TEST_HOOKS
void set_http_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    test_connect_ms = static_cast<long>(connect.count());
    test_total_ms = static_cast<long>(total.count());
}
#endif

}  // namespace zrt::platform
