/*
 * Maps a short page key to a full address on the maker's site, with Instagram handled apart
 * because it lives on another host.
 */
#include "products/site.h"

#include <utility>

namespace zrt::products {

std::optional<std::string> site_link(std::string_view which) {
    static constexpr std::pair<std::string_view, std::string_view> pages[] = {
        {"beta", "#/beta"},         {"conta", "#/conta"},
        {"termos", "#/termos"},     {"tutoriais", "#/tutoriais"},
        {"privacidade", "#/privacidade"},
    };
    if (which == "instagram") return std::string(instagram_url);
    // "beta" gives site_root followed by "#/beta".
    for (const auto& [key, fragment] : pages)
        if (key == which) return std::string(site_root) + std::string(fragment);
    return std::nullopt;
}

}  // namespace zrt::products
