// Footage logger's native side without a page: 48 clips analyzed by a CPU-bound fake analyzer with
// 1 to 4 workers; 1000 analyzed clips restored from the cache; a folder scan of a 50,000-file tree
// against `find -L`. See bench/decupador/README.md.
#include "decupador/decupador.h"
#include "main/dispatch.h"
#include "services/events.h"
#include "base/files.h"
#include "platform/process.h"
#include "support/fake_analyzer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace zrt;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Sorts its own copy, so the caller's vector keeps its run order. The vector must not be empty.
// With an even count this takes the upper of the two middle values: 1, 2, 3, 4 gives v[2], which
// is 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The first mismatch ends the whole process with status 1, so timings are printed only after every
// comparison before them has held, and code after a check may rely on what it tested.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "results differ: %s\n", what.c_str());
        std::exit(1);
    }
}

// Turns the callback style of handle_call into a blocking call. The callback holds the local
// promise by reference, so this frame has to stay until the answer comes, and get() waits for it
// without a time limit.
Result<Json> call(std::string_view name, const Json& args) {
    std::promise<Result<Json>> promise;
    auto future = promise.get_future();
    main::handle_call(name, args, [&](Result<Json> r) { promise.set_value(std::move(r)); });
    return future.get();
}

// Every `dc-clip` of one run, and when the last one came.
struct Recorder {
    // Guards both clips and last_clip: the event sink writes them while it holds this, and analyze
    // and main take it before they read.
    std::mutex mutex;
    std::map<std::string, Json> clips;
    // Not cleared by reset(), so it means something only once a clip of the current run has
    // arrived.
    Clock::time_point last_clip;

    void reset() {
        std::lock_guard lock(mutex);
        clips.clear();
    }
};

void play(const fs::path& package, const nlohmann::json& scenario) {
    check(write_file_atomic(package / "fake_tool.json", scenario.dump()).ok(), "scenario written");
}

// Each file holds its own index, so clip7.mov contains "clip 7" and no two clips in a folder share
// a path or contents. Existing files are overwritten.
std::vector<std::string> make_clips(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> clips;
    for (int i = 0; i < count; ++i) {
        auto path = folder / ("clip" + std::to_string(i) + ".mov");
        std::ofstream(path) << "clip " << i;
        clips.push_back(path.string());
    }
    return clips;
}

// One dc_analyze to its answer: its wall time and the time to its last dc-clip.
std::pair<double, double> analyze(Recorder& recorder, const std::vector<std::string>& clips, int jobs) {
    // Emptied before the clock starts, or clips left from the previous call would count towards
    // this one.
    recorder.reset();
    auto start = Clock::now();
    auto answer = call("dc_analyze", {{"paths", clips}, {"every", 6}, {"jobs", jobs}});
    double wall = seconds_since(start);
    check(answer.ok(), "dc_analyze answered");
    std::lock_guard lock(recorder.mutex);
    // The map is keyed by path, so two events for one clip count once and 48 clips need 48
    // different keys. The lock is still held when last_clip is read for the return value.
    check(recorder.clips.size() == clips.size(), "one dc-clip per clip");
    return {wall, std::chrono::duration<double>(recorder.last_clip - start).count()};
}

// The tree of the scan: `folders` folders of 100 files under two levels, like camera cards with
// their side files; 1 in 10 is a video, so 500 folders stay within the scan's 5000-video cap.
void make_tree(const fs::path& root, int folders) {
    const char* names[] = {"a.MOV", "b.xml", "c.jpg", "d.wav", "e.txt", "f.THM", "g.xml", "h.jpg", "i.wav", "j.txt"};
    for (int f = 0; f < folders; ++f) {
        // Spreads the folder number over two levels, 25 cards to a day: f = 137 gives day5/card12,
        // and 500 folders fill day0 to day19.
        fs::path folder = root / ("day" + std::to_string(f / 25)) / ("card" + std::to_string(f % 25));
        fs::create_directories(folder);
        // The files are empty; only their names matter. i = 0, 10, ... 90 get the .MOV ending, so
        // a folder has 10 videos and 500 folders have 5000. The upper case also makes the match
        // depend on ignoring case.
        for (int i = 0; i < 100; ++i) std::ofstream(folder / (std::to_string(i) + names[i % 10]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_decupador <fake_tool> <work folder> [runs] [cpu work per clip, millions]\n");
        return 2;
    }
    // Made absolute because fake becomes a symlink target, and a relative target would be resolved
    // from the pkg folder instead of the current one.
    fs::path fake = fs::absolute(argv[1]), work = fs::absolute(argv[2]);
    // Has to be at least 1, since the medians at the end index into vectors that gain one value
    // per run.
    int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    long cpu_work = argc > 4 ? std::atol(argv[4]) : 20;

    // A link left by an earlier start would make create_symlink throw. The clip folders and the
    // scan tree are kept.
    fs::remove_all(work / "pkg");
    fs::remove_all(work / "data");
    fs::create_directories(work / "pkg");
    fs::create_symlink(fake, work / "pkg/dcanalyze");
    ::setenv("ZRT_DECUPADOR_PAYLOAD", (work / "pkg").c_str(), 1);
    ::setenv("ZRT_DATA_DIR", (work / "data").c_str(), 1);

    Recorder recorder;
    // The sink captures recorder by reference, so it is replaced by an empty one once the clip
    // measurements are over.
    services::set_event_sink([&](std::string name, Json payload) {
        if (name != "dc-clip") return;
        std::string path = payload.value("path", std::string());
        std::lock_guard lock(recorder.mutex);
        // Stamped under the lock, so the time left at the end belongs to the last clip stored.
        recorder.last_clip = Clock::now();
        if (path.empty()) std::fprintf(stderr, "odd payload: %s\n", payload.dump().c_str());
        recorder.clips[path] = std::move(payload);
    });

    // 48 clips, the same CPU work each, with 1 to 4 workers; the order of the four rotates per run.
    auto clips = make_clips(work / "clips48", 48);
    play(work / "pkg", testing::fake_analyzer::works(cpu_work));
    std::map<int, std::vector<double>> walls;
    // Kept across all runs and worker counts: the first analysis seen for a path becomes the one
    // that every later pass must equal.
    std::map<std::string, Json> reference;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 4; ++k) {
            // Run 0 goes 1, 2, 3, 4 and run 1 goes 2, 3, 4, 1, so a slow drift of the machine
            // doesn't always fall on the same worker count.
            int jobs = 1 + (run + k) % 4;
            // Without this, clips from the pass before could come back as cached, and the check
            // for cached == false would stop the program.
            check(call("dc_clear_cache", Json::object()).ok(), "cache cleared");
            walls[jobs].push_back(analyze(recorder, clips, jobs).first);
            std::lock_guard lock(recorder.mutex);
            for (const auto& [path, clip] : recorder.clips) {
                check(clip["error"].is_null() && clip["cached"] == false, "analyzed: " + clip.dump().substr(0, 300));
                auto& expected = reference[path];
                // operator[] has just created a null entry if the path is new; that null marks the
                // first sighting.
                if (expected.is_null()) expected = clip["analysis"];
                check(expected == clip["analysis"], "the same analysis with any number of workers");
            }
        }
    }

    // 1000 analyzed clips restored from the cache with the interface's two workers.
    auto many = make_clips(work / "clips1000", 1000);
    play(work / "pkg", testing::fake_analyzer::analyzes());
    // Fills the cache and is not timed; the passes below then require every clip to be marked as
    // cached.
    analyze(recorder, many, 4);
    std::vector<double> restore_last, restore_answer;
    for (int run = 0; run < runs; ++run) {
        auto [wall, last] = analyze(recorder, many, 2);
        std::lock_guard lock(recorder.mutex);
        for (const auto& [path, clip] : recorder.clips) check(clip["cached"] == true, "restored from the cache: " + path);
        restore_last.push_back(last);
        restore_answer.push_back(wall);
    }
    services::set_event_sink({});

    // The folder scan against find -L over the same tree, interleaved; the same paths first.
    fs::path tree = work / "tree";
    // The marker is written after the whole tree, so an interrupted build is removed and made
    // again, while a finished one is reused.
    if (!fs::exists(tree / "done")) {
        fs::remove_all(tree);
        make_tree(tree, 500);
        std::ofstream(tree / "done");
    }
    // sh -c puts the first argument after the script into $0, so the tree's path needs no quoting.
    // LC_ALL=C sorts by bytes; the order matters because both listings are compared as one string.
    std::string find_script =
        "find -L \"$0\" -type f \\( -iname '*.mp4' -o -iname '*.mov' -o -iname '*.m4v' -o -iname '*.mxf' -o -iname "
        "'*.mkv' -o -iname '*.avi' -o -iname '*.mts' -o -iname '*.m2ts' -o -iname '*.webm' -o -iname '*.3gp' \\) "
        "! -name '._*' | LC_ALL=C sort";
    std::vector<double> scan, find;
    size_t found = 0;
    for (int run = 0; run < runs + 1; ++run) {
        auto start = Clock::now();
        auto ours = decupador::scan_video_folder(tree);
        double ours_s = seconds_since(start);
        start = Clock::now();
        auto theirs = platform::run_captured("/bin/sh", {"-c", find_script, tree.string()});
        double theirs_s = seconds_since(start);
        check(theirs.ok() && theirs->status.success(), "find ran");
        std::string joined;
        for (const auto& path : ours) joined += path + "\n";
        check(joined == theirs->out, "the scan and find -L list the same files");
        found = ours.size();
        if (run == 0) continue;  // the first pass warms the page cache
        scan.push_back(ours_s);
        find.push_back(theirs_s);
    }

    // Stays 0 where /proc/loadavg can't be opened. Otherwise the one-minute figure is rounded to
    // the nearest whole number: 1.6 becomes 2.
    long load = 0;
    if (std::ifstream loadavg("/proc/loadavg"); loadavg) {
        double one;
        loadavg >> one;
        load = static_cast<long>(one + 0.5);
    }
    std::printf("runs: %d, processors: %ld, load average now: %ld\n", runs, ::sysconf(_SC_NPROCESSORS_ONLN), load);
    std::printf("48 clips, %ld M rounds each:\n", cpu_work);
    // Speed-up is the one-worker median over this one's: 8 s against 2.5 s prints 3.20x, and the
    // first row is 1.00x.
    for (int jobs = 1; jobs <= 4; ++jobs)
        std::printf("  jobs %d  %7.2f s  speed-up %.2fx\n", jobs, median(walls[jobs]), median(walls[1]) / median(walls[jobs]));
    std::printf("1000 cached clips, 2 workers: last dc-clip %.1f ms, answer %.1f ms\n", median(restore_last) * 1e3,
                median(restore_answer) * 1e3);
    std::printf("folder scan, 50,000 files (%zu videos): scan_video_folder %.1f ms, find -L | sort %.1f ms\n", found,
                median(scan) * 1e3, median(find) * 1e3);
    return 0;
}
