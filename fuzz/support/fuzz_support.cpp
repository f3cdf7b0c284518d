/*
 * Gives the fuzz targets a private folder on disk, an environment that points into it, and helpers
 * that stop the process when the harness or a checked property fails. confine_process builds on
 * work_root, so the folder exists before any variable names it. Both do their work inside
 * function-local statics: the first call does it, and later calls reuse the result.
 */
#include "fuzz_support.h"

#include "platform/http.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace zrt::fuzz {

namespace {

// Runs from atexit, so it takes the error_code overload rather than letting a failed delete throw
// during exit. abort() skips atexit handlers, so the folder stays on disk after a failed require.
void remove_work_root() {
    std::error_code ec;
    fs::remove_all(work_root(), ec);
}

}  // namespace

const fs::path& work_root() {
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, which is why the
        // pattern is a mutable string.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrt-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return fs::path(pattern);
    }();
    // Registered after root is built: exit work runs in reverse order, so the handler still finds
    // root alive.
    static const bool registered = [] { return std::atexit(remove_work_root) == 0; }();
    (void)registered;
    return root;
}

void confine_process() {
    static const bool done = [] {
        const fs::path& root = work_root();
        fs::create_directories(root / "data");
        fs::create_directories(root / "home");
        ::setenv("ZRT_DATA_DIR", (root / "data").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        // Port 9 (discard) is closed on loopback: an address the input names goes nowhere, and
        // no name is ever looked up, since the proxy would do that.
        for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            ::setenv(name, "http://127.0.0.1:9", 1);
        for (const char* name : {"NO_PROXY", "no_proxy"}) ::setenv(name, "127.0.0.1,localhost", 1);
        ::unsetenv("ZRT_DECUPADOR_PAYLOAD");
        platform::set_http_timeouts_for_tests(std::chrono::milliseconds(300), std::chrono::milliseconds(800));
        return true;
    }();
    (void)done;
}

// The cast keeps byte 0xFF at 255 instead of a negative number, so a caller's `which % 4` stays
// within 0 to 3.
std::pair<unsigned, std::string_view> take_byte(std::string_view text) {
    if (text.empty()) return {0, text};
    return {static_cast<unsigned char>(text.front()), text.substr(1)};
}

// Only the first LF splits: "a\nb\nc" gives "a" and "b\nc".
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
    auto lf = text.find('\n');
    if (lf == std::string_view::npos) return {text, {}};
    return {text.substr(0, lf), text.substr(lf + 1)};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz harness: cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "fuzz harness: cannot read %s\n", path.c_str());
        std::abort();
    }
    if (!fs::is_regular_file(path)) {
        std::fprintf(stderr, "fuzz harness: no file %s\n", path.c_str());
        std::abort();
    }
    return bytes;
}

void reset_folder(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    fs::create_directories(path);
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

}  // namespace zrt::fuzz
