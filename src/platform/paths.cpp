#include "platform/paths.h"

#include "platform/opener.h"

#include <cstdlib>

namespace zrt::platform {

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

Result<void> open_folder(std::string_view path) {
    // Checked before the folder is derived from it: "/tmp/x\ny" must not open /tmp.
    ZRT_TRY(check_local_path(path));
    fs::path folder(path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // "/a/clip.mp4/" names the file as much as "/a/clip.mp4" does.
        std::string text(path);
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        folder = fs::path(text).parent_path();
    }
    // Whatever the text held ("..", a file's name), only a folder reaches the opener.
    if (!fs::is_directory(folder, ec)) return fail("caminho não encontrado: " + folder.string());
    return platform::open_with_desktop(folder.string());
}

}  // namespace zrt::platform
