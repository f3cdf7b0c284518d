/*
 * Checks how dc_analyze spreads clips over its workers, limits its numeric arguments and reacts to
 * dc_cancel. The tests on concurrency use an analyzer that drops a running. marker file and then
 * waits for a file named go, so counting markers shows how many analyzers have started. Calls that
 * must be watched or cancelled run in the background, and the test waits for the markers before
 * acting. Clips finish in no fixed order, so paths are sorted before they are compared.
 */
#include "decupador/logger_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;

namespace {

using ParallelAnalysis = Logger;

// Picks the value after --every from each recorded run: analyze, clip, --out, file, --every,
// value. Each run needs at least six arguments.
std::vector<std::string> every_argument(const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::string> out;
    for (const auto& args : runs) out.push_back(args[5]);
    return out;
}

}  // namespace

TEST_F(ParallelAnalysis, AnEmptyListOnlyFinishes) {
    auto answer = call("dc_analyze", {{"paths", Json::array()}, {"every", 6}, {"jobs", 2}});
    EXPECT_EQ(answer.value(), nullptr);
    // An empty list is not an error; it yields the closing event with a null payload and no
    // dc-clip.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (std::pair<std::string, Json>{"dc-finished", nullptr}));
}

TEST_F(ParallelAnalysis, TheStepIsClampedBeforeTheRunAndTheKey) {
    analyzer().play(fake_analyzer::analyzes());
    std::string clip = this->clip("e.mov");
    // The range is 1 to 120, so 0 and -5 become 1 and 500 becomes 120.
    const struct { std::int64_t every; const char* runs_with; } cases[] = {{0, "1"}, {-5, "1"}, {1, "1"}, {500, "120"}, {120, "120"}, {2, "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every);
        // Starts the log afresh, so that runs() shows this case alone.
        fs::remove(analyzer().folder() / "args.log");
        auto results = analyze({clip}, c.every);
        ASSERT_EQ(results.size(), 1u);
        std::string key = fs::path(results[0]["thumbs"].get<std::string>()).filename();
        // The key is made from the limited step, so -5 and 1 share one cache entry.
        EXPECT_EQ(key, decupador::analysis_key(clip, std::stoll(c.runs_with), analyzer_file()));
        // The clip stays the same, so -5 and 1 hit the entry made for 0, and 120 hits the one made
        // for 500. Those cases run no analyzer and have no arguments to compare.
        if (results[0]["cached"] == false) {
            EXPECT_EQ(every_argument(analyzer().runs()), std::vector<std::string>{c.runs_with});
        }
    }
}

TEST_F(ParallelAnalysis, WorkersAreClampedToOneToFourAndANegativeCountIsRefused) {
    // Every analyzer waits for `go`: while they wait, the running ones are all the workers there are.
    analyzer().play(fake_analyzer::hangs_while_writing());
    // 0 is raised to one worker, 9 is lowered to four, and 2 is kept.
    const struct { std::int64_t jobs; size_t at_once; } cases[] = {{0, 1}, {9, 4}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        // A go file left from the previous case would let the analyzers finish at once, and old
        // markers would be counted as new starts.
        for (const auto& entry : fs::directory_iterator(analyzer().folder()))
            if (entry.path().filename().string().starts_with("running.") || entry.path().filename() == "go")
                fs::remove(entry.path());
        std::vector<std::string> clips;
        // Eight clips are twice the largest worker count, so some always have to wait. The job
        // count in the name makes the paths new in each case, which avoids cache hits.
        for (int i = 0; i < 8; ++i) clips.push_back(this->clip("j" + std::to_string(c.jobs) + "-" + std::to_string(i) + ".mov"));
        auto run = start_call("dc_analyze", {{"paths", clips}, {"every", 6}, {"jobs", c.jobs}});
        ASSERT_TRUE(running("running.", c.at_once));
        // running() returns as soon as enough have started; the pause gives a surplus analyzer
        // time to show itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(started("running."), c.at_once) << "no further analyzer while all workers are busy";
        analyzer().release("go");
        ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(run.get().value(), nullptr);
        // Markers stay after an analyzer ends, so the count reaches the number of clips.
        EXPECT_EQ(started("running."), 8u);
        auto results = events_named("dc-clip");
        ASSERT_EQ(results.size(), 8u);
        for (const auto& r : results) EXPECT_EQ(r["error"], nullptr);
        // start_call() does not clear the list, so the next case would see these results too.
        forget_events();
    }
    // Unlike 0, a negative job count is refused while the arguments are read. A fractional step is
    // refused likewise, although a negative whole step is accepted and limited.
    EXPECT_THAT(rejection_of("dc_analyze", {{"paths", Json::array()}, {"every", 6}, {"jobs", -1}}),
                ::testing::StartsWith("invalid args `jobs` for command `dc_analyze`: "));
    EXPECT_THAT(rejection_of("dc_analyze", {{"paths", Json::array()}, {"every", 1.5}, {"jobs", 1}}),
                ::testing::StartsWith("invalid args `every` for command `dc_analyze`: "));
}

TEST_F(ParallelAnalysis, ThreeClipsWithFourWorkersGiveThreeClipEventsThenTheEnd) {
    analyzer().play(fake_analyzer::analyzes());
    std::vector<std::string> clips = {clip("1.mov"), clip("2.mov"), clip("3.mov")};
    // More workers than clips: the spare one must not add an event or a second dc-finished.
    auto results = analyze(clips, 6, 4);
    std::vector<std::string> paths;
    for (const auto& r : results) {
        EXPECT_EQ(r["error"], nullptr);
        paths.push_back(r["path"]);
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, clips);
    EXPECT_EQ(events_named("dc-finished").size(), 1u);
}

TEST_F(ParallelAnalysis, CancelStopsTheRunningClipsAndStartsNoOther) {
    analyzer().play(fake_analyzer::hangs_while_writing());
    std::vector<std::string> clips;
    for (int i = 0; i < 10; ++i) clips.push_back(clip("c" + std::to_string(i) + ".mov"));
    auto run = start_call("dc_analyze", {{"paths", clips}, {"every", 6}, {"jobs", 2}});
    // Both workers must be busy before the cancel, or fewer than two clips would be there to stop.
    ASSERT_TRUE(running("running.", 2));
    EXPECT_EQ(call("dc_cancel").value(), nullptr);
    ASSERT_TRUE(answered(run)) << "cancel ends the run without `go`";
    EXPECT_EQ(run.get().value(), nullptr);

    auto all = events();
    // Two stopped clips and the closing event. The eight clips that were not begun send nothing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back().first, "dc-finished");
    std::vector<std::string> paths;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(all[i].first, "dc-clip");
        EXPECT_EQ(all[i].second["error"], "cancelado");
        paths.push_back(all[i].second["path"]);
    }
    std::sort(paths.begin(), paths.end());
    // The workers take clips from the front of the list, so the first two are the ones cancelled.
    EXPECT_EQ(paths, (std::vector<std::string>{clips[0], clips[1]}));
    EXPECT_EQ(analyzer().runs().size(), 2u);
    EXPECT_EQ(decupador::analysis_jobs().children().size(), 0u) << "each worker took its own entry out";
}

TEST_F(ParallelAnalysis, ACancelWithNoRunChangesNothing) {
    // A cancel sent while idle must not linger and stop the next run.
    EXPECT_EQ(call("dc_cancel").value(), nullptr);
    analyzer().play(fake_analyzer::analyzes());
    auto results = analyze({clip("after.mov"), clip("after2.mov")});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["error"], nullptr);
    EXPECT_EQ(results[1]["error"], nullptr);
}

TEST_F(ParallelAnalysis, ACachedClipIsStillReportedAfterACancel) {
    analyzer().play(fake_analyzer::analyzes());
    std::string cached = clip("cached.mov");
    // Fills the cache for this clip and accounts for the single run expected at the end.
    ASSERT_EQ(analyze({cached}).size(), 1u);
    // A cancel before any analyzer starts: the hit still answers, the miss is cancelled.
    decupador::analysis_jobs().cancel_flag() = true;
    std::vector<Json> clips;
    // Results are taken from the return values below. If analyze_one_clip() also sent dc-clip, the
    // extra entry would shift the indexes that are checked.
    decupador::EventFn record = [&](std::string_view name, Json payload) {
        if (name == "dc-clip") clips.push_back(std::move(payload));
    };
    std::string fresh = clip("fresh.mov");
    clips.push_back(decupador::to_json(decupador::analyze_one_clip(cached, 6, record)));
    clips.push_back(decupador::to_json(decupador::analyze_one_clip(fresh, 6, record)));
    // The flag is shared beyond this test, so it is put back before the checks.
    decupador::analysis_jobs().cancel_flag() = false;
    EXPECT_EQ(clips[0]["cached"], true);
    EXPECT_EQ(clips[1]["error"], "cancelado");
    // The count is still that of the first analysis: the hit needed no run, and the cancelled miss
    // did not start one.
    EXPECT_EQ(analyzer().runs().size(), 1u);
}
