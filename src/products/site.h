#pragma once

#include <optional>
#include <string>
#include <string_view>

// The maker's own addresses: its web site, its pages the launcher links to, its Instagram.
namespace zrt::products {

// The maker's web site root (ends with "/").
inline constexpr std::string_view site_root = "https://www.halvenor.com.br/";
inline constexpr std::string_view instagram_url = "https://www.instagram.com/halvenor/";

// The address of one of the maker's pages by its key (exact bytes), or none for a key not in the table.
std::optional<std::string> site_link(std::string_view which);

}  // namespace zrt::products
