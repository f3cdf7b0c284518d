#pragma once

#include "account/account.h"
#include "base/result.h"
#include "products/products.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zrt::account {

namespace fs = std::filesystem;

// Each file's body is read up to this many bytes; a longer file fails its checks.
inline constexpr size_t max_package_file_bytes = 536'870'912;

struct DownloadedPackage {
    std::string version;
    fs::path folder;  // <data dir>/downloads/<product id>/<version>
};

// True for a version that may name a folder: ASCII letters, digits, "-" and ".", not "." or "..".
bool valid_package_version(std::string_view version);

// The folder a download gathers its files in: the version folder with its extension replaced by
// (or given) "partial".
fs::path staging_folder(const fs::path& version_folder);

// Fetches the product's current release as the manifest of the backend's `download` function
// lists it, checks each file's size and SHA-256, moves the set into place, reads it back and
// unpacks its zip archives. Gives the version and its folder, or the error text.
Result<DownloadedPackage> download_product(const Backend& backend, const std::string& session_location,
                                           std::string_view product_id);

// Downloads a product's package with the stored login: "<label> <version> pronto." (the product's
// label from the catalogue, its id for one not in it), or the download's error text. `then`, when
// given, runs after a successful download (the editor writes its host scripts there); what it does
// does not change the answer.
Result<std::string> download_tool_package(const Backend& backend, std::string_view product_id,
                                          const std::function<void(const DownloadedPackage&)>& then = {});

// The backend settings first, then download_tool_package.
Result<std::string> download_package(const products::Product& product);

// The download command of each product, so a table row binds the product directly:
// `&package_download<products::decupador>`.
template <const products::Product& P>
Result<std::string> package_download() { return download_package(P); }

}  // namespace zrt::account
