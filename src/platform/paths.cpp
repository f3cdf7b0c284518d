#include "platform/paths.h"

#include "platform/opener.h"

#include <cstdlib>

namespace zrt {

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return {};
    return value;
}

std::string home_dir() { return env_or_empty("HOME"); }

fs::path app_support_dir() { return fs::path(home_dir()) / "Library" / "Application Support"; }

fs::path data_dir() {
    auto overridden = env_or_empty("ZRT_DATA_DIR");
    if (!overridden.empty()) return fs::path(overridden);
    return app_support_dir() / "Halvenor";
}

Result<void> open_url(std::string_view url) {
    if (!url.starts_with("https://")) return fail("endereço inválido");
    return platform::open_with_desktop(url);
}

Result<void> check_local_path(std::string_view path) {
    // Anything else could reach the opener as an option ("-x") or as an address of some scheme.
    if (!path.starts_with('/')) return fail("caminho inválido (precisa ser absoluto): " + std::string(path));
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail("caminho inválido: contém caractere de controle");
    return success();
}

Result<void> open_path(std::string_view path) {
    ZRT_TRY(check_local_path(path));
    std::error_code ec;
    if (!fs::exists(fs::path(path), ec)) return fail("caminho não encontrado: " + std::string(path));
    return platform::open_with_desktop(path);
}

}  // namespace zrt
