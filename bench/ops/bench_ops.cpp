// Hand-run measurements of tree hashing and zip unpacking against the command-line tools.
// Usage: bench_ops <work folder> [runs]   (see run.sh)
#include "ops/ops.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void write_random_file(const fs::path& path, size_t size, std::mt19937_64& rng, bool compressible) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(8192);
    size_t left = size;
    while (left > 0) {
        for (auto& w : block) w = compressible ? (rng() & 0x0F0F0F0F0F0F0F0FULL) : rng();
        size_t n = std::min(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// About 1 GiB in files from 4 KiB to 128 MiB, spread over nested folders.
void make_tree(const fs::path& root, size_t scale_percent, bool compressible) {
    std::mt19937_64 rng(42);
    struct Group { size_t count, size; };
    const Group groups[] = {{4000, 4 << 10}, {1000, 64 << 10}, {200, 1 << 20}, {20, 16 << 20}, {3, 128 << 20}};
    size_t index = 0;
    for (const auto& g : groups) {
        size_t count = std::max<size_t>(1, g.count * scale_percent / 100);
        for (size_t i = 0; i < count; ++i, ++index) {
            auto dir = root / ("d" + std::to_string(index % 37)) / ("e" + std::to_string(index % 5));
            write_random_file(dir / ("f" + std::to_string(index) + ".bin"), g.size, rng, compressible);
        }
    }
}

double seconds_of(const std::function<void()>& fn) {
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void shell(const std::string& command) {
    auto run = zrt::platform::run_captured("/bin/sh", {"-c", command});
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* tool) {
    double a = median(ours), b = median(theirs);
    std::printf("%-22s ours %8.3f s   %-9s %8.3f s   ratio %.3f\n", what, a, tool, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder> [runs]\n", argv[0]);
        return 2;
    }
    fs::path work = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    fs::path tree = work / "tree";
    fs::path zip_src = work / "zipsrc";
    fs::path zip = work / "big.zip";

    if (!fs::exists(tree)) {
        std::printf("making the 1 GiB tree...\n");
        make_tree(tree, 100, false);
    }
    if (!fs::exists(zip)) {
        std::printf("making the zip...\n");
        make_tree(zip_src / "Pkg.plugin", 50, true);
        shell("cd " + quoted(zip_src) + " && zip -q -r " + quoted(fs::absolute(zip)) + " Pkg.plugin");
    }

    // Warm the page cache for both sides alike.
    (void)zrt::ops::sha256_dir(tree);

    std::vector<double> ours, theirs;
    std::string digest;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(seconds_of([&] { digest = zrt::ops::sha256_dir(tree).value_or("FAILED"); }));
        theirs.push_back(seconds_of(
            [&] { shell("find " + quoted(tree) + " -type f -print0 | xargs -0 sha256sum > /dev/null"); }));
    }
    report("tree SHA-256 (1 GiB)", ours, theirs, "sha256sum");

    ours.clear();
    theirs.clear();
    fs::path out = work / "out";
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        ours.push_back(seconds_of([&] {
            if (auto r = zrt::ops::extract_zip(zip, out); !r) std::fprintf(stderr, "extract: %s\n", r.error().c_str());
        }));
        fs::remove_all(out);
        fs::create_directories(out);
        theirs.push_back(seconds_of([&] { shell("bsdtar -xf " + quoted(zip) + " -C " + quoted(out)); }));
    }
    fs::remove_all(out);
    report("zip unpack", ours, theirs, "bsdtar");
    return 0;
}
