/*
 * Answers the web engine's requests for two custom schemes: one serves embedded files after
 * decompressing them, the other serves files on disk through the local-file scope. Each handler
 * first reduces the address to a path, then looks up the content, and every branch ends in one
 * call to the shared finishing step, which builds the response. Both handlers receive the same
 * sources object as their user data.
 */
#include "shell/schemes.h"

#include "base/owned.h"
#include "shell/assets.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <unistd.h>

namespace zrt::shell {

namespace {

const char* reason_of(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Internal Server Error";
    }
}

using Bytes = Owned<GBytes, g_bytes_unref>;

// Bytes that own the text they point into.
Bytes bytes_of(std::string text) {
    // The string moves to the heap before its data pointer is taken, because a short string keeps
    // its text inside the object and a later move would leave the pointer stale. The free function
    // deletes it with the last reference to the bytes.
    auto* owned = new std::string(std::move(text));
    return Bytes(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
}

// A null `body` becomes an empty stream, so error answers need no stream of their own. The content
// type travels through `type`, which is why the loop skips a "Content-Type" entry in `headers`.
void finish(WebKitURISchemeRequest* request, int status, GObjectPtr<GInputStream> body, gint64 length,
            const char* type, const std::vector<std::pair<std::string, std::string>>& headers) {
    if (!body) body.reset(g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason_of(status));
    if (type) webkit_uri_scheme_response_set_content_type(response.get(), type);
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        if (name != "Content-Type") soup_message_headers_append(fields, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), fields);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The path after "<scheme>://localhost", still percent-encoded; null for another host.
std::optional<std::string> local_path_of(const char* uri, std::string_view scheme) {
    std::string prefix = std::string(scheme) + "://localhost/";
    std::string_view text(uri);
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    return std::string(text.substr(prefix.size() - 1));
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    auto* sources = static_cast<SchemeSources*>(data);
    // The policy header goes out with the error answers too, not only with the files found.
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Security-Policy", sources->policy}};
    auto path = local_path_of(webkit_uri_scheme_request_get_uri(request), app_scheme);
    const Asset* asset = path ? find_asset(*path) : nullptr;
    if (!asset) {
        finish(request, 404, nullptr, 0, "text/plain", headers);
        return;
    }
    auto bytes = decompress(*asset);
    if (!bytes) {
        finish(request, 500, nullptr, 0, "text/plain", headers);
        return;
    }
    // The length is taken first, because the next line moves the contents away.
    auto length = static_cast<gint64>(bytes->size());
    auto body = bytes_of(std::move(*bytes));
    std::string type(asset->mime);
    finish(request, 200, GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body.get())), length,
           type.c_str(), headers);
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    auto* sources = static_cast<SchemeSources*>(data);
    auto path = local_path_of(webkit_uri_scheme_request_get_uri(request), file_scheme);
    if (!path) {
        finish(request, 403, nullptr, 0, "text/plain", {});
        return;
    }
    const char* range = nullptr;
    if (SoupMessageHeaders* fields = webkit_uri_scheme_request_get_http_headers(request))
        range = soup_message_headers_get_one(fields, "Range");
    LocalResponse answer = serve_local_file(sources->files, *path, range ? range : "");
    // Without a descriptor there is nothing to stream: the status and headers chosen by the scope
    // go out with an empty body.
    if (!answer.fd) {
        finish(request, answer.status, nullptr, 0, "text/plain", answer.headers);
        return;
    }
    std::string type = answer.header("Content-Type");
    off_t end = lseek(answer.fd.get(), 0, SEEK_END);
    // With a file of 1000 bytes, offset 200 and length 800 reach the end (200 + 800 = 1000), while
    // offset 200 and length 100 stop at 300. A failed seek gives -1 and counts as not reaching the
    // end.
    bool to_end = end >= 0 && static_cast<uint64_t>(end) == answer.offset + answer.length;
    // Measuring the size moved the file position to the end, so it is put back for the stream that
    // reads from it.
    lseek(answer.fd.get(), static_cast<off_t>(answer.offset), SEEK_SET);
    GObjectPtr<GInputStream> stream;
    if (to_end) {
        // A descriptor stream reads until the end of the file, so it suits only a part that ends
        // there. `release` gives up the descriptor and TRUE makes the stream close it.
        stream.reset(g_unix_input_stream_new(answer.fd.release(), TRUE));
    } else {
        // A part inside the file (bounded by max_bounded_part): read it now.
        std::string part(answer.length, '\0');
        ssize_t got = pread(answer.fd.get(), part.data(), part.size(), static_cast<off_t>(answer.offset));
        part.resize(got > 0 ? static_cast<size_t>(got) : 0);
        stream.reset(g_memory_input_stream_new_from_bytes(bytes_of(std::move(part)).get()));
    }
    finish(request, answer.status, std::move(stream), static_cast<gint64>(answer.length), type.c_str(),
           answer.headers);
}

}  // namespace

void register_schemes(WebKitWebContext* context, SchemeSources& sources) {
    webkit_web_context_register_uri_scheme(context, app_scheme, serve_app, &sources, nullptr);
    webkit_web_context_register_uri_scheme(context, file_scheme, serve_file, &sources, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, file_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

}  // namespace zrt::shell
