#include "shell/file_scope.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zrt::shell {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_unescaped(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_unescaped(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// True when `path` is `root` itself or lies below it (whole components only).
bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin(), r = root.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// Opens without following any link on the way; falls back to refusing only a final link where
// the kernel lacks openat2.
int open_no_links(const fs::path& path) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (fd < 0 && errno == ENOSYS) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string file_url(std::string_view path) { return "asset://localhost/" + percent_encode(path); }

std::optional<std::string> path_of_url_path(std::string_view url_path) {
    auto path = percent_decode(url_path.substr(0, url_path.find_first_of("?#")));
    if (!path) return std::nullopt;
    if (path->size() >= 2 && (*path)[0] == '/' && (*path)[1] == '/') path->erase(0, 1);  // "/" + encoded "/..."
    return path;
}

std::optional<std::string> path_of_file_url(std::string_view url) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
    return path_of_url_path(url.substr(prefix.size() - 1));
}

bool scope_allows(const std::vector<ScopeRoot>& roots, const fs::path& real) {
    return std::any_of(roots.begin(), roots.end(), [&](const ScopeRoot& root) {
        if (root.recursive) return is_within(real, root.dir) && real != root.dir;
        return real.parent_path() == root.dir;
    });
}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        size = other.size;
        path = std::move(other.path);
        status = other.status;
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd >= 0) ::close(fd);
}

OpenedFile open_in_scope(const std::vector<ScopeRoot>& roots, std::string_view path) {
    OpenedFile file;
    file.status = 403;
    fs::path requested(path);
    if (!requested.is_absolute()) return file;
    std::error_code ec;
    fs::path real = fs::canonical(requested, ec);
    if (ec) {
        // Missing: say so only inside the scope, so the answer tells nothing about other folders.
        if (scope_allows(roots, requested.lexically_normal())) file.status = 404;
        return file;
    }
    if (!scope_allows(roots, real)) return file;
    int fd = open_no_links(real);
    if (fd < 0) {
        file.status = errno == ENOENT ? 404 : 403;
        return file;
    }
    file.fd = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.status = S_ISDIR(info.st_mode) ? 404 : 403;
        return file;  // the destructor closes it
    }
    file.size = static_cast<uint64_t>(info.st_size);
    file.path = real;
    file.status = 200;
    return file;
}

std::string encode_scope(const std::vector<ScopeRoot>& roots) {
    std::string text;
    for (const auto& root : roots) {
        if (!text.empty()) text += ';';
        text += root.recursive ? 'r' : 'd';
        text += percent_encode(root.dir.native());
    }
    return text;
}

std::vector<ScopeRoot> decode_scope(std::string_view text) {
    std::vector<ScopeRoot> roots;
    while (!text.empty()) {
        auto end = text.find(';');
        std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (entry.empty() || (entry[0] != 'r' && entry[0] != 'd')) continue;
        auto dir = percent_decode(entry.substr(1));
        if (!dir || dir->empty() || (*dir)[0] != '/') continue;
        roots.push_back({fs::path(*dir), entry[0] == 'r'});
    }
    return roots;
}

}  // namespace zrt::shell
