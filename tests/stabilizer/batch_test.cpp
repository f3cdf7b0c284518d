/*
 * Runs the batch command against a fake renderer that plays scripted steps and records its
 * arguments. The whole job list is read before anything is rendered; then the jobs run in order,
 * and each sends its progress and one result under its index. A failed job does not stop those
 * after it, but a cancel does. The command answers null in both cases, so the outcome of a job can
 * be read only from its event.
 */
#include "stabilizer/stabilizer_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

using Batches = Stabilizer;

// The object form of a job. The command also takes an array in the order path, from, to, out.
Json job(const std::string& path, std::int64_t from, std::int64_t to, const std::string& out) {
    return {{"path", path}, {"from", from}, {"to", to}, {"out", out}};
}

// The expected result event; warn and error are null when the renderer printed no such line.
Json result(std::int64_t index, const std::string& out, bool ok, Json warn, Json error) {
    return {{"index", index}, {"out", out}, {"ok", ok}, {"warn", warn}, {"error", error}};
}

}  // namespace

TEST_F(Batches, NoJobsSendNoEventAndAnswerNull) {
    EXPECT_EQ(call("sz_render_batch", {{"jobs", Json::array()}, {"params", "{}"}}).value(), nullptr);
    EXPECT_TRUE(events().empty());
    // The fake writes this log when it runs, so its absence shows that the renderer was never
    // started.
    EXPECT_FALSE(fs::exists(szrender().folder() / "args.log"));
}

TEST_F(Batches, EveryJobRunsAndReportsEvenAfterAFailureWithOnlyTheFirstWarning) {
    // The fake fails the range that starts at frame 10.
    szrender().play({{"render", {{"steps", steps({{{"out", "progress 1 2\n"}},
                                                  {{"if_arg", "10"}, {"then", steps({{{"out", "error sem quadros\n"}}})},
                                                   {"else", steps({{{"out", "warn primeiro\nwarn segundo\n"}}})}}})}}}});
    std::string a = temp("deep/new/a.mov").string(), b = temp("b.mov").string(), c = temp("c.mov").string();
    // The middle job uses the array form, so both forms are mixed in one batch. Its start at frame
    // 10 selects the failing branch of the fake.
    Json jobs = Json::array({job("/clips/a.mov", 0, 5, a), Json::array({"/clips/b.mov", 10, 20, b}),
                             job("/clips/c.mov", 30, 40, c)});
    // Unknown keys in a job must not make it unreadable.
    jobs[0]["extra"] = "ignored";
    EXPECT_EQ(call("sz_render_batch", {{"jobs", jobs}, {"params", "{\"mode\":0}"}}).value(), nullptr);

    EXPECT_EQ(events_named("sz-batch-job"),
              (std::vector<Json>{result(0, a, true, "primeiro", nullptr), result(1, b, false, nullptr, "sem quadros"),
                                 result(2, c, true, "primeiro", nullptr)}));
    // The job's index is put before the two numbers the renderer printed, so "progress 1 2" from
    // the second job becomes [1, 1, 2].
    EXPECT_EQ(events_named("sz-batch-progress"), (std::vector<Json>{{0, 1, 2}, {1, 1, 2}, {2, 1, 2}}));
    EXPECT_TRUE(fs::is_directory(temp("deep/new"))) << "the job's missing folders are made";
    auto runs = szrender().runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1], (std::vector<std::string>{"render", "/clips/b.mov", "--from", "10", "--to", "20", "--params",
                                                 (work() / "params.json").string(), "--out", b}))
        << "no plan in a batch";
}

TEST_F(Batches, ACancelInTheFirstJobSendsOneEventAndRunsNoMore) {
    // The file never is not created, so the first render stays busy until it is cancelled.
    szrender().play({{"render", {{"steps", steps({{{"touch", "started"}}, {{"wait_for", "never"}}})}}}});
    Json jobs = Json::array({job("/a", 0, 1, "a.mov"), job("/b", 0, 1, "b.mov"), job("/c", 0, 1, "c.mov")});
    auto batch = start_call("sz_render_batch", {{"jobs", jobs}, {"params", "{}"}});
    // The cancel has to wait for this mark; sent earlier, it could arrive before any render was
    // running.
    ASSERT_TRUE(szrender().reached("started"));
    ASSERT_TRUE(call("sz_cancel").ok());
    ASSERT_TRUE(answered(batch));
    EXPECT_EQ(batch.get().value(), nullptr);
    // A cancelled job still reports, as failed with the error "cancelado"; the two jobs behind it
    // send nothing.
    EXPECT_EQ(events_named("sz-batch-job"), (std::vector<Json>{result(0, "a.mov", false, nullptr, "cancelado")}));
    EXPECT_EQ(szrender().runs().size(), 1u);
}

TEST_F(Batches, AnUnreadableJobRefusesTheWholeBatchBeforeAnyRender) {
    const struct { const char* what; Json job; } cases[] = {
        {"without out", {{"path", "/a"}, {"from", 0}, {"to", 1}}},
        {"from as text", {{"path", "/a"}, {"from", "0"}, {"to", 1}, {"out", "o.mov"}}},
        {"short array", Json::array({"/a", 0, 1})},
        {"array out of order", Json::array({0, "/a", 1, "o.mov"})},
        {"a number", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid job comes first, so it would already have been rendered if the jobs were checked
        // one at a time. The index in the message must name the second.
        Json jobs = Json::array({job("/first", 0, 1, "first.mov"), c.job});
        EXPECT_THAT(rejection_of("sz_render_batch", {{"jobs", jobs}, {"params", "{}"}}),
                    StartsWith("invalid args `jobs` for command `sz_render_batch`: jobs[1]: "));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(fs::exists(szrender().folder() / "args.log"));
    // Not even the work folder is created, so the refusal comes before any preparation.
    EXPECT_FALSE(fs::exists(work()));
}
