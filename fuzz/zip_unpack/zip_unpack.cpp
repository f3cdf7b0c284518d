// A whole zip archive through the real unpacker into a fresh temporary folder, with limits on
// its size and entry count small enough for a fuzzer, then the check of the links it left.
// Whatever it did, nothing may have been written outside that folder, and the files it wrote stay
// within the byte limit.

#include "fuzz_support.h"
#include "ops/ops.h"

#include <sys/stat.h>

using namespace zrt;

namespace {

constexpr ops::UnpackLimits limits{.max_bytes = 1 << 20, .max_entries = 256};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::fs::path box = fuzz::work_root() / "zip";
    const fuzz::fs::path archive = box / "pacote.zip";
    const fuzz::fs::path dest = box / "out" / "dest";
    fuzz::reset_folder(box);
    fuzz::fs::create_directories(dest);
    fuzz::write_bytes(archive, fuzz::as_text(data, size));
    auto unpacked = ops::extract_zip(archive, dest, limits);
    if (unpacked) (void)ops::check_links_inside(dest);
    // The folders above the destination hold only what the harness put there.
    size_t beside = 0;
    for (const auto& entry : fuzz::fs::directory_iterator(box / "out")) beside += entry.path() != dest;
    for (const auto& entry : fuzz::fs::directory_iterator(box)) beside += entry.path() != archive && entry.path() != box / "out";
    fuzz::require(beside == 0, "the unpacker wrote beside its destination");
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fuzz::fs::recursive_directory_iterator(dest, ec); !ec && it != fuzz::fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
        // A folder unpacked without the owner's write bit would stop the clean-up.
        if (S_ISDIR(st.st_mode)) ::chmod(it->path().c_str(), 0700);
    }
    fuzz::require(bytes <= limits.max_bytes, "the unpacker wrote more than its byte limit");
    return 0;
}
