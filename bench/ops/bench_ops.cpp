// Hand-run measurements of tree hashing and zip unpacking against the tools a user would pick.
// Usage: bench_ops <work folder> [runs] [hash|file|unpack]   (see run.sh and README.md)
//
// Every contender's result is checked before any time is taken: a tree digest must equal the one
// the shell's own pipeline computes, an unpacked tree must equal its source (`diff -r`). Runs are
// interleaved, the order rotated each round, so drift lands on every side alike.
#include "ops/ops.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both sides get this same parallelism: sha256_dir takes it as its worker count and the xargs
// pipeline as `-P`. The contender's label in tree_case spells out 15 as text, so change the two
// together.
constexpr unsigned hash_workers = 15;

// ---- Data -------------------------------------------------------------------------------------

void write_random_file(const fs::path& path, size_t size, std::mt19937_64& rng, bool compressible) {
    // An ofstream creates the file but not its folders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(8192);
    size_t left = size;
    while (left > 0) {
        // The mask clears the upper four bits of every byte, leaving 16 possible byte values, so
        // zip has something to squeeze. The whole 64 KiB block is redrawn even for a 4 KiB file,
        // so a different block size would change the contents of every later file.
        for (auto& w : block) w = compressible ? (rng() & 0x0F0F0F0F0F0F0F0FULL) : rng();
        size_t n = std::min(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

struct Group {
    size_t count, size;
};

// Files of the given groups spread over nested folders.
void make_tree(const fs::path& root, const std::vector<Group>& groups, size_t folders, bool compressible) {
    // A fixed seed gives the same tree each time it is rebuilt. The generator and the index run on
    // across groups, so file names never repeat.
    std::mt19937_64 rng(42);
    size_t index = 0;
    for (const auto& g : groups) {
        for (size_t i = 0; i < g.count; ++i, ++index) {
            // With 37 folders, file 40 lands in d3/e0/f40.bin. As 37 and 5 share no factor, each d
            // folder can hold all five e folders; with 100 folders each d holds a single one,
            // since index % 100 already fixes index % 5.
            auto dir = root / ("d" + std::to_string(index % folders)) / ("e" + std::to_string(index % 5));
            write_random_file(dir / ("f" + std::to_string(index) + ".bin"), g.size, rng, compressible);
        }
    }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The shell's stdout; a failing command ends the benchmark.
std::string shell(const std::string& command) {
    // Fails both when the shell cannot be started and when it exits with an error. For a pipeline,
    // the exit status is that of its last command.
    auto run = zrt::platform::run_captured("/bin/sh", {"-c", command});
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return run->out;
}

// Made once; a stamp file says the data is whole, so an interrupted run starts it again.
void ensure(const fs::path& stamp, const char* what, const std::function<void()>& make) {
    if (fs::exists(stamp)) return;
    std::printf("making %s...\n", what);
    std::fflush(stdout);
    // The stamp's name decides what is cleared: tree1g.done removes the folder tree1g beside it. A
    // file with another name, such as a zip, has to be replaced by `make` itself.
    fs::remove_all(stamp.parent_path() / stamp.stem());
    make();
    // Written last, because its mere existence makes later runs skip the work.
    std::ofstream(stamp) << "ok\n";
}

// ---- Timing -----------------------------------------------------------------------------------

struct Contender {
    std::string name;
    std::function<std::string()> run;  // gives what is checked: a digest, or nothing for unpacking
};

// One comparison. The factories below fill in everything but `times`, which run_case adds:
// times[k][r] is the time of contenders[k] in round r. Both lists share their index, and
// print_ratios takes index 0 as ours.
struct Case {
    std::string name;
    std::vector<Contender> contenders;  // ours first
    // May be null, as it is for the hash cases.
    std::function<void()> before_each;  // untimed
    // May look at the disk as well as at the text, so it has to run before the next before_each
    // clears the output.
    std::function<bool(const Contender&, const std::string&)> check;
    std::vector<std::vector<double>> times{};
};

double seconds_of(const std::function<void()>& fn) {
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller keeps its times in round order. Needs at least one value; {4,
// 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string load_average() {
    // The first three fields are the load over 1, 5 and 15 minutes.
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

void run_case(Case& c, int runs) {
    std::printf("\n== %s (load %s)\n", c.name.c_str(), load_average().c_str());
    for (const auto& k : c.contenders) {
        if (c.before_each) c.before_each();
        // This first pass goes untimed, and it also leaves every contender warmed up before the
        // rounds start.
        if (!c.check(k, k.run())) {
            std::printf("RESULT MISMATCH: %s gives a wrong result; no time is reported\n", k.name.c_str());
            std::exit(1);
        }
    }
    std::printf("   results checked: every contender agrees\n");
    c.times.assign(c.contenders.size(), {});
    for (int r = 0; r < runs; ++r) {
        for (size_t j = 0; j < c.contenders.size(); ++j) {
            // With three contenders the rounds go 0 1 2, then 1 2 0, then 2 0 1, so no one always
            // follows the same position in a round.
            size_t k = (j + static_cast<size_t>(r)) % c.contenders.size();
            if (c.before_each) c.before_each();
            std::string result;
            // The result is handed out of the lambda so that checking it stays outside the
            // measured time.
            c.times[k].push_back(seconds_of([&] { result = c.contenders[k].run(); }));
            if (!c.check(c.contenders[k], result)) {
                std::printf("RESULT MISMATCH in run %d: %s\n", r, c.contenders[k].name.c_str());
                std::exit(1);
            }
        }
    }
    for (size_t k = 0; k < c.contenders.size(); ++k) {
        const auto& t = c.times[k];
        std::printf("   %-34s min %7.3f  median %7.3f  max %7.3f s\n", c.contenders[k].name.c_str(),
                    *std::min_element(t.begin(), t.end()), median(t), *std::max_element(t.begin(), t.end()));
    }
    std::printf("   (load after: %s)\n", load_average().c_str());
}

void print_ratios(const std::vector<Case>& cases) {
    std::printf("\n== ours / baseline (median ÷ median; min ÷ min in brackets; below 1 means ours is faster)\n");
    for (const auto& c : cases) {
        if (c.times.empty()) continue;
        double ours = median(c.times[0]);
        double ours_min = *std::min_element(c.times[0].begin(), c.times[0].end());
        for (size_t k = 1; k < c.contenders.size(); ++k) {
            double theirs = median(c.times[k]);
            double theirs_min = *std::min_element(c.times[k].begin(), c.times[k].end());
            std::printf("%-34s %7.3f s / %-34s %7.3f s = %5.2f  [%5.2f]\n", c.name.c_str(), ours,
                        c.contenders[k].name.c_str(), theirs, ours / theirs, ours_min / theirs_min);
        }
    }
}

// ---- Hashing ----------------------------------------------------------------------------------

// The tree digest by shell tools alone: every file's sha256sum line, sorted by path bytes, then
// each relative path followed by its hex digest, digested once more.
std::string shell_tree_digest_command(const fs::path& root, const std::string& xargs_options) {
    // The sort undoes whatever order parallel batches finish in, so xargs_options affect speed but
    // not the digest. `substr($2, 3)` drops find's leading "./", and awk joins path and digest
    // with no separator or newline. Splitting on blanks relies on paths without spaces, which
    // make_tree's names satisfy. Empty options leave a single sha256sum running at a time.
    return "cd " + quoted(root) + " && find . -type f -print0 | xargs -0 " + xargs_options +
           " sha256sum | LC_ALL=C sort -k2 | awk '{printf \"%s%s\", substr($2, 3), $1}' | sha256sum | cut -c1-64";
}

// Cuts the digest from a "digest path" line; text with neither space nor newline comes back whole.
std::string first_word(const std::string& text) { return text.substr(0, text.find_first_of(" \n")); }

// The batch size that serves the parallel pipeline best on this tree: a user would tune it too.
std::string best_parallel_xargs(const fs::path& root, size_t files) {
    std::string best;
    double best_time = 1e9;
    // The last size is the file count divided by the workers, rounded up, which gives each worker
    // one batch: 5223 files make (5223 + 14) / 15 = 349.
    for (size_t n : {size_t(16), size_t(64), size_t(256), (files + hash_workers - 1) / hash_workers}) {
        std::string options = "-P" + std::to_string(hash_workers) + " -n " + std::to_string(n);
        double t = 1e9;
        // The better of two tries counts, so one slow start does not rule out a batch size.
        for (int i = 0; i < 2; ++i) t = std::min(t, seconds_of([&] { shell(shell_tree_digest_command(root, options)); }));
        std::printf("   xargs %-14s %.3f s\n", options.c_str(), t);
        if (t < best_time) best_time = t, best = options;
    }
    return best;
}

Case tree_case(const std::string& name, const fs::path& root, size_t files) {
    std::printf("\n-- tuning the parallel pipeline for %s\n", name.c_str());
    std::string parallel = best_parallel_xargs(root, files);
    std::string want = first_word(shell(shell_tree_digest_command(root, parallel)));
    // The lambdas capture by value because they run from main's list long after this function has
    // returned. An error becomes "nothing", which can never equal a digest and so counts as a
    // mismatch.
    Case c{name,
           {{"ours sha256_dir (15 workers)",
             [root] { return zrt::ops::sha256_dir(root, hash_workers).value_or("nothing"); }},
            {"xargs " + parallel + " sha256sum",
             [root, parallel] { return first_word(shell(shell_tree_digest_command(root, parallel))); }},
            {"xargs sha256sum (one at a time)",
             [root] { return first_word(shell(shell_tree_digest_command(root, ""))); }}},
           nullptr,
           [want](const Contender&, const std::string& got) { return got == want; }};
    return c;
}

Case file_case(const fs::path& file) {
    std::string want = first_word(shell("sha256sum " + quoted(file)));
    return Case{"one 1 GiB file",
                {{"ours sha256_file", [file] { return zrt::ops::sha256_file(file).value_or("nothing"); }},
                 {"sha256sum", [file] { return first_word(shell("sha256sum " + quoted(file))); }},
                 {"openssl dgst -sha256 -r", [file] { return first_word(shell("openssl dgst -sha256 -r " + quoted(file))); }}},
                nullptr,
                [want](const Contender&, const std::string& got) { return got == want; }};
}

// ---- Unpacking --------------------------------------------------------------------------------

fs::path nested(const fs::path& base, int depth) {
    fs::path p = base;
    // Depth 2 gives base/l1/l2; depth 0 gives the base itself.
    for (int i = 1; i <= depth; ++i) p /= "l" + std::to_string(i);
    return p;
}

Case unpack_case(const std::string& name, const fs::path& zip, const fs::path& source, const fs::path& work, int depth) {
    fs::path top = work / "unpack";
    fs::path dest = nested(top, depth);
    auto before = [top, dest] {
        // Clears from the top rather than from `dest`, because all unpack cases share this folder
        // and the previous one may have used another depth.
        fs::remove_all(top);
        fs::create_directories(dest);
        ::sync();  // the previous run's writes leave the disk before this run starts
    };
    std::string label = name + " at depth " + std::to_string(depth);
    return Case{label,
                {{"ours extract_zip",
                  [zip, dest] {
                      // Success is the empty string, matching the quiet output expected of the two
                      // shell tools; any text fails the check.
                      auto r = zrt::ops::extract_zip(zip, dest);
                      return r ? std::string() : "failed: " + r.error();
                  }},
                 {"bsdtar -xf", [zip, dest] { return shell("bsdtar -xf " + quoted(zip) + " -C " + quoted(dest)); }},
                 {"unzip -q", [zip, dest] { return shell("unzip -q " + quoted(zip) + " -d " + quoted(dest)); }}},
                before,
                [source, dest](const Contender& k, const std::string& got) {
                    if (!got.empty()) std::printf("   %s: %s\n", k.name.c_str(), got.c_str());
                    // The archive's entries start with the source folder's own name, so the copy
                    // to compare sits one level below `dest`.
                    auto diff = zrt::platform::run_captured("/usr/bin/diff", {"-r", "-q", source.string(), (dest / source.filename()).string()});
                    return got.empty() && diff && diff->status.success();
                }};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder> [runs] [hash|file|unpack]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes, also into a file
    // Must be absolute: several commands `cd` elsewhere before they use paths built from it.
    fs::path work = fs::absolute(argv[1]);
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string only = argc > 3 ? argv[3] : "";
    fs::create_directories(work);

    // 1 GiB in 5,223 files from 4 KiB to 128 MiB; 10,000 files of 4 KiB; one 1 GiB file.
    fs::path big_tree = work / "tree1g", small_tree = work / "tree10k", big_file = work / "file1g.bin";
    fs::path small_src = work / "zip10k", large_src = work / "zip4x128";
    fs::path small_zip = work / "zip10k.zip", large_zip = work / "zip4x128.zip";
    ensure(work / "tree1g.done", "the 1 GiB tree", [&] {
        // The groups add up to 5223 files and about 982 MiB. The count is repeated by hand in the
        // tree_case call below.
        make_tree(big_tree, {{4000, 4 << 10}, {1000, 64 << 10}, {200, 1 << 20}, {20, 16 << 20}, {3, 128 << 20}}, 37, false);
    });
    ensure(work / "tree10k.done", "the tree of 10k files", [&] { make_tree(small_tree, {{10000, 4 << 10}}, 100, false); });
    ensure(work / "file1g.done", "the 1 GiB file", [&] {
        std::mt19937_64 rng(7);
        write_random_file(big_file, size_t(1) << 30, rng, false);
    });
    ensure(work / "zip10k.done", "the zip of 10k entries", [&] {
        make_tree(small_src / "Pkg.plugin", {{10000, 4 << 10}}, 100, true);
        // zip adds to an archive that already exists, so entries left by an interrupted run would
        // survive.
        fs::remove(small_zip);
        shell("cd " + quoted(small_src) + " && zip -q -r " + quoted(small_zip) + " Pkg.plugin");
    });
    ensure(work / "zip4x128.done", "the zip of 4 × 128 MiB", [&] {
        make_tree(large_src / "Pkg.plugin", {{4, 128 << 20}}, 4, true);
        fs::remove(large_zip);
        shell("cd " + quoted(large_src) + " && zip -q -r " + quoted(large_zip) + " Pkg.plugin");
    });

    std::printf("machine: %u processors, load %s; %d interleaved runs per contender\n",
                std::thread::hardware_concurrency(), load_average().c_str(), runs);
    // Each shell contender's time includes about this much process start; ours runs inside this
    // process and pays none of it.
    std::printf("harness floor (sh -c true through the same spawner): %.4f s\n",
                seconds_of([] { shell("true"); }));

    std::vector<Case> cases;
    if (only.empty() || only == "hash") {
        // Warm the page cache for every side alike.
        (void)zrt::ops::sha256_dir(big_tree);
        (void)zrt::ops::sha256_dir(small_tree);
        // Building a tree case already runs the pipeline several times to tune it, ahead of the
        // rounds in run_case.
        cases.push_back(tree_case("tree digest, 1 GiB in 5,223 files", big_tree, 5223));
        cases.push_back(tree_case("tree digest, 10k x 4 KiB", small_tree, 10000));
    }
    if (only.empty() || only == "hash" || only == "file") {
        (void)zrt::ops::sha256_file(big_file);
        cases.push_back(file_case(big_file));
    }
    if (only.empty() || only == "unpack") {
        for (int depth : {2, 5, 12}) cases.push_back(unpack_case("unpack 10k x 4 KiB", small_zip, small_src / "Pkg.plugin", work, depth));
        cases.push_back(unpack_case("unpack 4 x 128 MiB", large_zip, large_src / "Pkg.plugin", work, 2));
    }
    // By reference, since run_case stores the times that print_ratios reads afterwards.
    for (auto& c : cases) run_case(c, runs);
    fs::remove_all(work / "unpack");
    print_ratios(cases);
    return 0;
}
