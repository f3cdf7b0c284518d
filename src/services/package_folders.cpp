/*
 * Works out where a product's files live by looking at the disk and the environment anew on each
 * call, keeping no state. payload_dir asks find_latest_download first, so a downloaded package
 * wins over the folder named by the product's variable. Modification time alone ranks the
 * downloads; their names carry no order.
 */
#include "services/tool_run.h"

#include "platform/paths.h"

#include <sys/stat.h>

namespace zrt::services {

namespace {

bool later(const struct timespec& a, const struct timespec& b) {
    // Nanoseconds count only when the seconds tie: 10 s 5 ns is later than 10 s 3 ns.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::optional<fs::path> find_latest_download(std::string_view product_id) {
    fs::path downloads = platform::data_dir() / "downloads" / product_id;
    std::error_code ec;
    fs::directory_iterator it(downloads, ec);
    // A product never downloaded has no folder here, which reads as no package.
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    struct timespec best_time {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path candidate = downloads / it->path().filename();
        std::error_code dir_ec;
        if (!fs::is_directory(candidate, dir_ec)) continue;
        // A staging folder in the middle of a download is never a package.
        if (candidate.filename().extension() == ".partial") continue;
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0) return std::nullopt;
        // On equal times the folder met first stays, and directory order is unspecified.
        if (!best || later(st.st_mtim, best_time)) {
            best = candidate;
            best_time = st.st_mtim;
        }
    }
    return best;
}

fs::path tool_dir(const products::Product& product) {
    return platform::data_dir() / (product.folder.empty() ? product.name : product.folder);
}

std::optional<fs::path> payload_dir(const products::Product& product) {
    if (auto latest = find_latest_download(product.id)) return latest;
    if (product.payload_env.empty()) return std::nullopt;
    std::string overridden = platform::env_or_empty(std::string(product.payload_env).c_str());
    // Returned untested; find_executable notices when the executable is not there.
    if (!overridden.empty()) return fs::path(overridden);
    return std::nullopt;
}

}  // namespace zrt::services
