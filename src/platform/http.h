#pragma once

#include "base/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrt::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order
    std::optional<std::string> body;  // none: the request carries no body
    // When set, the response body goes here chunk by chunk instead of into `HttpResponse::body`;
    // answering false aborts the transfer.
    std::function<bool(std::string_view chunk)> on_body;
};

struct HttpResponse {
    long status = 0;         // of the last response, after redirects
    std::string body;
    bool body_complete = true;  // false when the transfer broke off after the status and headers

    // The body as JSON; null when empty, cut short or not JSON.
    Json json() const;
};

// A blocking client for one call: connect within 10 s, the whole exchange within 60 s, at most 5
// redirects, servers verified against the built-in root list, no User-Agent of our own, no
// connection shared with another call.
class HttpAgent {
public:
    HttpAgent() = default;

    // The response once the server answered with a status (a transfer that broke off while the body
    // was read still answers, with `body_complete` false); fails with the client's description of
    // the failure when no answer came (name resolution, connection, TLS, time-out, protocol), and
    // sends nothing when a header's name or value fails `fits_in_header`.
    Result<HttpResponse> send(const HttpRequest& request) const;
};

// True when the text holds no control character, so that it can stand in a request header
// without starting a header of its own.
bool fits_in_header(std::string_view text);

// The client every backend call uses; each call builds its own.
inline HttpAgent build_agent() { return HttpAgent{}; }

// The built-in list of public root certificates (PEM), embedded at build time.
std::string_view builtin_root_certificates();

#ifdef ZRT_TEST_HOOKS
// Shortens the connect and overall limits; zero durations restore 10 s and 60 s.
void set_http_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total);
// Test builds also speak plain http (to the loopback fakes); the run build speaks only https.
#endif

}  // namespace zrt::platform
