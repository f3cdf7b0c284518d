#include "main/app_context.h"

#include "account/settings.h"
#include "platform/paths.h"

#include <zrt_update_settings.h>
#include <zrt_version.h>

namespace zrt {

namespace {

// https origin of an address: scheme and host, without path.
std::string origin_of(std::string_view url) {
    auto host_start = url.find("://");
    if (host_start == std::string_view::npos) return std::string(url);
    auto path = url.find('/', host_start + 3);
    return std::string(url.substr(0, path));
}

bool is_number(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
    return part.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifiers(std::string_view text) {
    if (text.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                std::string_view::npos)
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

bool is_semantic_version(std::string_view text) {
    auto plus = text.find('+');
    if (plus != std::string_view::npos && !is_identifiers(text.substr(plus + 1))) return false;
    text = text.substr(0, plus);
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = text.substr(dash + 1);
        if (!is_identifiers(pre)) return false;
        for (size_t start = 0;;) {  // numeric pre-release parts have no leading zero
            size_t dot = pre.find('.', start);
            auto part = pre.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (part.find_first_not_of("0123456789") == std::string_view::npos && !is_number(part)) return false;
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        text = text.substr(0, dash);
    }
    auto first = text.find('.'), second = text.find('.', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    return is_number(text.substr(0, first)) && is_number(text.substr(first + 1, second - first - 1)) &&
           is_number(text.substr(second + 1));
}

Result<AppContext> build_app_context() {
    AppContext ctx;
    ctx.version = launcher_version;
    if (!is_semantic_version(ctx.version)) return fail("versão inválida: " + ctx.version);
    ctx.updater.endpoints = {std::string(site_root) + "updates/latest.json",
                             "https://halvenor-releases.pages.dev/updates/latest.json"};
    ctx.updater.pubkey = updater_pubkey;
    std::string site = origin_of(site_root);
    std::string backend = origin_of(account::default_backend_url);
    ctx.csp_directives = {
        {"default-src", {"'self'"}},
        {"connect-src", {"'self'", "ipc:", "http://ipc.localhost", site, backend}},
        {"img-src", {"'self'", "data:", "blob:", "asset:", "http://asset.localhost", site}},
        {"media-src", {"'self'", "blob:", "asset:", "http://asset.localhost", backend}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"script-src", {"'self'"}},
    };
    return ctx;
}

}  // namespace zrt
