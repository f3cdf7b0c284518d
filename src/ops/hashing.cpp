#include "ops/ops.h"

#include "base/owned.h"
#include "base/text.h"
#include "ops/internal.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::ops {

namespace {

constexpr size_t read_chunk = 1 << 20;

using DigestCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

// Fetched once: the implicit fetch of EVP_sha256() costs a provider lookup per digest.
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new()) {
        if (m_ctx && EVP_DigestInit_ex(m_ctx.get(), sha256_md(), nullptr) != 1) m_ctx.reset();
    }
    bool ok() const { return m_ctx != nullptr; }
    bool update(const void* data, size_t size) { return EVP_DigestUpdate(m_ctx.get(), data, size) == 1; }
    std::optional<std::string> finish() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(m_ctx.get(), out.data(), &size) != 1) return std::nullopt;
        return hex_lower(std::string_view(reinterpret_cast<const char*>(out.data()), size));
    }

private:
    DigestCtx m_ctx;
};

bool is_dir_following_links(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> sha256_regular(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread: a fresh 1 MiB allocation per file would be mapped and unmapped each time.
    thread_local std::unique_ptr<char[]> buffer(new char[read_chunk]);
    Sha256 digest;
    bool good = digest.ok();
    while (good) {
        ssize_t n = ::read(fd, buffer.get(), read_chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        good = digest.update(buffer.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    if (!good) return std::nullopt;
    return digest.finish();
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    if (!digest.ok() || !digest.update(bytes.data(), bytes.size())) return {};
    return digest.finish().value_or(std::string());
}

std::optional<std::string> sha256_file(const fs::path& path) {
    if (is_dir_following_links(path)) return sha256_dir(path);
    return sha256_regular(path);
}

std::optional<std::string> hash_path(const fs::path& path) { return sha256_file(path); }

bool walk_files(const fs::path& root, const fs::path& dir, std::vector<TreeEntry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path full = dir / it->path().filename();
        if (is_dir_following_links(full)) {
            if (!walk_files(root, full, entries)) return false;
            continue;
        }
        // `full` was built by appending to `root`, so the root is a prefix of it.
        std::string_view rest(full.native());
        if (!rest.starts_with(root.native())) return false;
        rest.remove_prefix(root.native().size());
        while (rest.starts_with('/')) rest.remove_prefix(1);
        std::string text = path_text(fs::path(rest));
        std::replace(text.begin(), text.end(), '\\', '/');
        entries.push_back({std::move(text), std::move(full)});
    }
    return true;
}

std::optional<std::string> sha256_dir(const fs::path& root) {
    std::vector<TreeEntry> entries;
    if (!walk_files(root, root, entries)) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
        if (int c = a.relative.compare(b.relative); c != 0) return c < 0;
        return a.full.compare(b.full) < 0;
    });
    Sha256 digest;
    if (!digest.ok()) return std::nullopt;
    for (const auto& entry : entries) {
        auto file = sha256_file(entry.full);
        if (!file) return std::nullopt;
        if (!digest.update(entry.relative.data(), entry.relative.size()) || !digest.update(file->data(), file->size()))
            return std::nullopt;
    }
    return digest.finish();
}

std::string file_install_state(const fs::path& installed, const fs::path& package) {
    struct stat st;
    if (installed.empty() || ::stat(installed.c_str(), &st) != 0) return std::string(state_missing);
    // Without a package copy the answer cannot be anything else: spare reading the installed item.
    if (package.empty()) return std::string(state_unknown);
    auto have = sha256_file(installed);
    auto want = sha256_file(package);
    if (!have || !want) return std::string(state_unknown);
    return std::string(*have == *want ? state_current : state_outdated);
}

}  // namespace zrt::ops
