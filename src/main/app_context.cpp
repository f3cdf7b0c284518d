#include "main/app_context.h"

#include "account/settings.h"
#include "base/version.h"
#include "products/site.h"

#include <zrt_version.h>

namespace zrt::main {

namespace {

// https origin of an address: scheme and host, without path.
std::string origin_of(std::string_view url) {
    auto host_start = url.find("://");
    if (host_start == std::string_view::npos) return std::string(url);
    auto path = url.find('/', host_start + 3);
    return std::string(url.substr(0, path));
}

}  // namespace

Result<AppContext> build_app_context() {
    AppContext ctx;
    ctx.version = launcher_version;
    if (!is_semantic_version(ctx.version)) return fail("versão inválida: " + ctx.version);
    std::string site = origin_of(products::site_root);
    std::string backend = origin_of(account::default_backend_url);
    ctx.csp_directives = {
        {"default-src", {"'self'"}},
        {"connect-src", {"'self'", "ipc:", "http://ipc.localhost", site, backend}},
        {"img-src", {"'self'", "data:", "blob:", "asset:", "http://asset.localhost", site}},
        {"media-src", {"'self'", "blob:", "asset:", "http://asset.localhost", backend}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
        // Neither page has a reason to move its base or to submit a form natively: markup slipped in
        // could only use them to redirect its links and fields.
        {"base-uri", {"'none'"}},
        {"form-action", {"'none'"}},
    };
#ifdef ZRT_TEST_HOOKS
    // The loopback fakes of the test build: the hosted backend and the asset server.
    for (auto& [name, sources] : ctx.csp_directives)
        if (name == "connect-src" || name == "img-src" || name == "media-src") sources.push_back("http://127.0.0.1:*");
#endif
    return ctx;
}

}  // namespace zrt::main
