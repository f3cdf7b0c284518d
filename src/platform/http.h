#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// How long one call may take and how far it may be sent on.
struct HttpLimits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{60'000};  // the whole exchange; zero: no overall limit
    // Less than one byte a second for this long ends the transfer; zero: no stall limit.
    std::chrono::seconds stall{0};
    long redirects = 5;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order
    std::optional<std::string> body;  // none: the request carries no body
    HttpLimits limits;
    // When set, the response body goes here chunk by chunk instead of into `HttpResponse::body`;
    // answering false aborts the transfer.
    std::function<bool(std::string_view chunk)> on_body;
};

// A `Content-Range: bytes <first>-<last>/<total>` header; `total` is none for "*".
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    bool unsatisfied = false;  // "bytes */<total>": the range asked for lies outside the resource
};

struct HttpResponse {
    long status = 0;                  // of the last response, after redirects
    std::vector<HttpHeader> headers;  // of the last response, in the order received
    std::string body;
    bool body_complete = true;  // false when the transfer broke off after the status and headers
    std::string interruption;   // why the body broke off (the client's description); empty when complete
    bool timed_out = false;     // it broke off because a time limit ran out (a stall included)

    // The first value of the header `name` (compared without case), or none.
    std::optional<std::string_view> header(std::string_view name) const;
    // `Content-Length` as a number; none when absent or not a plain decimal number.
    std::optional<std::uint64_t> content_length() const;
    // `Content-Range` in bytes; none when absent or unreadable.
    std::optional<ContentRange> content_range() const;
    // The body as JSON; null when empty, cut short or not JSON.
    Json json() const;
};

struct DownloadProgress {
    std::size_t chunk = 0;                // bytes in this chunk
    std::uint64_t received = 0;           // bytes in the file now, a resumed part included
    std::optional<std::uint64_t> total;   // the whole resource's size, when the server told it
};

struct DownloadOptions {
    // Continue the bytes already in the file with a `Range` request instead of starting over.
    bool resume = false;
    // Called after each chunk reached the file; answering false stops the transfer.
    std::function<bool(const DownloadProgress&)> on_progress;
};

struct HttpDownload {
    HttpResponse response;     // status and headers; the body only when the status was not a success
    std::uint64_t size = 0;    // bytes in the file now
    bool resumed = false;      // the bytes that were there were kept and continued
    bool complete = false;     // the file holds the whole resource
};

// A blocking client for one call at a time: limits per request (by default connect within 10 s,
// the whole exchange within 60 s, at most 5 redirects), servers verified against the built-in root
// list, https only in a user's program, no User-Agent of our own, no connection shared with another call.
class HttpAgent {
public:
    HttpAgent() = default;

    // The response once the server answered with a status (a transfer that broke off while the body
    // was read still answers, with `body_complete` false); fails with the client's description of
    // the failure when no answer came (name resolution, connection, TLS, time-out, protocol), and
    // sends nothing when a header's name or value fails `fits_in_header`.
    Result<HttpResponse> send(const HttpRequest& request) const;

    // Streams the body of a successful answer into `file` (created, or truncated unless a resumed
    // part is continued). An answer that is not a success leaves the file as it was and is given
    // with its status and `complete` false; a body that breaks off (short of its declared length,
    // stalled, timed out) leaves what arrived in the file, for a later resume, with `complete` false.
    // Fails when no answer came, when the file cannot be written, when the server continues a
    // different byte than asked for, or when `on_progress` stopped the transfer; like `send`, it
    // sends nothing when a header fails `fits_in_header`.
    Result<HttpDownload> download(const HttpRequest& request, const std::filesystem::path& file,
                                  const DownloadOptions& options = {}) const;
};

// True when the text holds no control character, so that it can stand in a request header
// without starting a header of its own.
bool fits_in_header(std::string_view text);

// The client every backend call uses; each call builds its own.
inline HttpAgent build_agent() { return HttpAgent{}; }

// The built-in list of public root certificates (PEM), embedded at build time.
std::string_view builtin_root_certificates();

#ifdef ZRT_TEST_HOOKS
// Caps the connect and overall limits of every request; zero durations lift the caps.
void set_http_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total);
// Test builds also speak plain http (to the loopback fakes); the run build speaks only https.
#endif

}  // namespace zrt::platform
