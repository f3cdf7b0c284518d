/*
 * Reads the running process's own path and arguments from procfs.
 */
#include "base/self.h"

#include <fstream>
#include <iterator>

namespace zrt {

Result<std::filesystem::path> own_executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return path;
}

std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument ends in a NUL, so the last one adds no empty piece, while an empty argument in
    // between is kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
    for (size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace zrt
