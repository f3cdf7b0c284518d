// HTTP pieces read from outside. Byte 0 picks: a response's `Content-Range` and `Content-Length`
// values as the download's resume reads them; or a request of the local-file scheme, its path
// (still percent-encoded; a leading "@" stands for the scope folder) on the first line and its
// `Range` header after it, served from a scope folder that holds a few files and a link out of
// it. A file that is served must lie inside the scope, and a part must lie inside the file.

#include "fuzz_support.h"
#include "platform/http.h"
#include "shell/local_files.h"

#include <unistd.h>

using namespace zrt;

namespace {

const fuzz::fs::path& scope_root() {
    static const fuzz::fs::path root = fuzz::work_root() / "scope";
    return root;
}

const shell::LocalFiles& scope() {
    static const shell::LocalFiles* files = [] {
        fuzz::write_bytes(scope_root() / "clipe.mp4", std::string(4096, 'v'));
        fuzz::write_bytes(scope_root() / "pasta com espaço" / "ação.txt", "texto\n");
        fuzz::write_bytes(scope_root() / "vazio.bin", "");
        fuzz::write_bytes(fuzz::work_root() / "fora" / "segredo.txt", "segredo\n");
        fuzz::fs::create_symlink(fuzz::work_root() / "fora" / "segredo.txt", scope_root() / "atalho.txt");
        auto* made = new shell::LocalFiles();
        fuzz::require(made->allow_directory(scope_root(), true).ok(), "the scope folder cannot be allowed");
        return made;
    }();
    return *files;
}

void content_headers(std::string_view value) {
    platform::HttpResponse response;
    response.headers = {{"Content-Range", std::string(value)}, {"Content-Length", std::string(value)}};
    if (auto range = response.content_range(); range && !range->unsatisfied) {
        fuzz::require(range->first <= range->last, "a range that ends before it starts");
        fuzz::require(!range->total || range->last < *range->total, "a range past the resource's end");
    }
    (void)response.content_length();
}

void local_request(std::string_view text) {
    auto [path, range] = fuzz::split_first_line(text);
    std::string url_path(path);
    if (url_path.starts_with('@')) {
        static const std::string encoded_root = shell::file_url(scope_root().string()).substr(std::string_view("asset://localhost").size());
        url_path.replace(0, 1, encoded_root);
    }
    auto response = shell::serve_local_file(scope(), url_path, range);
    if (response.status != 200 && response.status != 206) return;
    std::error_code ec;
    auto served = fuzz::fs::read_symlink("/proc/self/fd/" + std::to_string(response.fd.get()), ec);
    fuzz::require(!ec && served.string().starts_with(scope_root().string() + "/"), "a file outside the scope was served");
    auto size = static_cast<std::uint64_t>(fuzz::fs::file_size(served));
    fuzz::require(response.offset + response.length <= size, "a part past the end of the file");
    if (response.status == 206) fuzz::require(response.length > 0, "an empty part");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    (void)scope();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [which, rest] = fuzz::take_byte(fuzz::as_text(data, size));
    if (which % 2 == 0)
        content_headers(rest);
    else
        local_request(rest);
    return 0;
}
