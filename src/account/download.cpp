#include "account/download.h"

#include "base/files.h"
#include "base/guarded.h"
#include "ops/ops.h"
#include "platform/http.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>

namespace zrt::account {

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Two downloads into one staging folder would write over each other and race for the rename:
// they take turns instead.
std::shared_ptr<std::mutex> staging_lock(const fs::path& staging) {
    static Guarded<std::map<fs::path, std::weak_ptr<std::mutex>>> locks;
    return locks.with_lock([&](auto& map) {
        auto& slot = map[staging];
        auto lock = slot.lock();
        if (!lock) {
            lock = std::make_shared<std::mutex>();
            slot = lock;
        }
        return lock;
    });
}

// A plain GET without the backend's headers, keeping at most `max_package_file_bytes`.
// The outer failure is the request's, the inner one the body's.
Result<Result<std::string>> fetch_file(const std::string& url) {
    auto body = std::make_shared<std::string>();
    auto capped = std::make_shared<bool>(false);
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.on_body = [body, capped](std::string_view chunk) {
        size_t room = max_package_file_bytes - body->size();
        if (chunk.size() >= room) {
            body->append(chunk.substr(0, room));
            *capped = true;
            return false;  // the rest is never read
        }
        body->append(chunk);
        return true;
    };
    auto response = platform::build_agent().send(request);
    if (!response) {
        if (*capped) return Result<std::string>(std::move(*body));
        return response.failure();
    }
    if (response->status >= 400) return fail("o servidor respondeu " + std::to_string(response->status));
    if (!response->body_complete && !*capped) return Result<std::string>(fail("a transferência foi interrompida"));
    return Result<std::string>(std::move(*body));
}

// The manifest's digest lower-cased; empty (matching nothing) when missing or not text.
std::string expected_digest(const Json& entry) {
    std::string want = text_member(entry, "sha256");
    std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
    return want;
}

Result<void> verify_downloaded(const Json& files, const fs::path& folder) {
    for (const auto& entry : files) {
        const auto& name = entry["name"].get_ref<const std::string&>();
        std::string want = expected_digest(entry);
        auto have = ops::sha256_file(folder / name);
        if (!have || *have != want) return fail(name + " foi alterado depois do download");
    }
    return success();
}

uint64_t expected_size(const Json& entry) {
    auto size = entry.find("size");
    if (size == entry.end() || !size->is_number_unsigned()) return 0;
    return size->get<uint64_t>();
}

// Unpacks every ".zip" of the package into its folder, then judges the links of the whole
// package together: an archive may complete or replace what an earlier one left.
Result<void> unpack_archives(const Json& files, const fs::path& folder) {
    for (const auto& entry : files) {
        const auto& name = entry["name"].get_ref<const std::string&>();
        if (name.size() < 4 || !name.ends_with(".zip")) continue;
        fs::path stem = folder / name.substr(0, name.size() - 4);
        remove_quietly(stem);
        auto unpacked = ops::extract_zip(folder / name, folder, ops::unpack_limits_for(expected_size(entry)));
        if (!unpacked && unpacked.error().starts_with(ops::package_refused_lead)) return unpacked.failure();
        std::error_code ec;
        if (!unpacked || !fs::is_directory(stem, ec)) return fail("não foi possível extrair " + name);
    }
    return ops::check_links_inside(folder);
}

// Puts the finished package in place in one step: the version folder is always either the old
// package or the new one, whole. What was there before goes to the staging name and is removed.
Result<void> move_into_place(const fs::path& staging, const fs::path& folder) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return success();
    if (errno == EEXIST && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        remove_quietly(staging);
        return success();
    }
    // File systems without the exchange: the old package goes first, as before.
    remove_quietly(folder);
    std::error_code ec;
    fs::rename(staging, folder, ec);
    if (ec) return fail(ec.message());
    return success();
}

}  // namespace

bool valid_package_version(std::string_view version) {
    if (version.empty() || version == "." || version == "..") return false;
    for (unsigned char c : version)
        if (!std::isalnum(c) && c != '-' && c != '.') return false;
    return true;
}

fs::path staging_folder(const fs::path& version_folder) {
    fs::path staging = version_folder;
    staging.replace_extension("partial");
    return staging;
}

Result<DownloadedPackage> download_product(const Backend& backend, const std::string& session_location,
                                           std::string_view product_id) {
    Json request{{"platform", "macos"}, {"product", product_id}};
    const Json manifest = ZRT_TRY(call_api_function(backend, session_location, "download", request));

    if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string())
        return fail("resposta sem versão");
    std::string version = manifest["version"].get<std::string>();
    if (!valid_package_version(version)) return fail("versão inválida");

    fs::path folder = platform::data_dir() / "downloads" / std::string(product_id) / version;
    fs::path staging = staging_folder(folder);
    // A version named like a staging folder would be removed by its own download.
    if (staging == folder) return fail("versão inválida");

    auto lock = staging_lock(staging);
    std::lock_guard guard(*lock);

    remove_quietly(staging);
    ZRT_TRY(create_dirs(staging));

    auto files_it = manifest.find("files");
    if (files_it == manifest.end() || !files_it->is_array()) return fail("resposta sem arquivos");
    const Json& files = *files_it;

    for (const auto& entry : files) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) return fail("arquivo sem nome");
        const auto& name = entry["name"].get_ref<const std::string&>();
        // A NUL would cut the name short where the file system sees it.
        if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos)
            return fail("nome de arquivo inválido");
        if (!entry.contains("url") || !entry["url"].is_string()) return fail("arquivo sem link");
        std::string want = expected_digest(entry);

        auto fetched = fetch_file(entry["url"].get<std::string>());
        if (!fetched) return fail("falha ao baixar " + name + ": " + fetched.error());
        if (!*fetched) return fetched->failure();
        const std::string& bytes = **fetched;
        if (bytes.size() != expected_size(entry) || ops::sha256_hex(bytes) != want) {
            remove_quietly(staging);
            return fail(name + " chegou corrompido (verificação SHA-256 falhou); tente de novo");
        }
        ZRT_TRY(write_file_atomic(staging / name, bytes, staging / (name + ".download")));
    }

    // Only a whole, verified package ever takes the version's name: whatever fails from here on
    // takes the staging folder with it, and the previous package stays as it was.
    auto finished = verify_downloaded(files, staging);
    if (finished) finished = unpack_archives(files, staging);
    if (finished) finished = move_into_place(staging, folder);
    if (!finished) {
        remove_quietly(staging);
        return finished.failure();
    }
    return DownloadedPackage{version, folder};
}

Result<std::string> download_tool_package(const Backend& backend, std::string_view product_id,
                                          const std::function<void(const DownloadedPackage&)>& then) {
    auto package = ZRT_TRY(download_product(backend, session_location(), product_id));
    const auto* product = products::find(product_id);
    std::string_view label = product ? product->label : product_id;
    if (then) then(package);
    return std::string(label) + " " + package.version + " pronto.";
}

Result<std::string> download_package(const products::Product& product) {
    auto backend = ZRT_TRY(require_backend());
    return download_tool_package(backend, product.id);
}

}  // namespace zrt::account
