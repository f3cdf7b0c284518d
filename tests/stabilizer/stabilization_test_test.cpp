/*
 * Covers sz_test, which makes a short stabilized video to try settings on. A first call for a
 * range runs plan and then proxy; later calls for the same range replace the slow measuring with
 * resolve, working on the plan.json kept in the stabtest cache folder. Which subcommands ran, and
 * in what order, is read from the fake's log, so the indexes into runs() count from the start of
 * each test. The answer combines figures from the plan with the path of the video.
 */
#include "stabilizer/stabilizer_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;

namespace {

using StabilizationTest = Stabilizer;

// The "steps" key has no place in the answer; it is here to show that only the chosen figures are
// passed on.
constexpr const char* plan_text =
    R"({"reliable": true, "reliability": 0.9, "crop": 1.08, "attenuation": 1, "from": 0, "to": 50, "steps": []})";

// The path and the start stay fixed, so changing `to` is what makes a range count as another one.
Json test_args(std::int64_t to, const std::string& params = "{}") {
    return {{"path", "/clips/a.mov"}, {"from", 0}, {"to", to}, {"params", params}};
}

}  // namespace

TEST_F(StabilizationTest, MeasuresOnceForARangeThenOnlyReSolvesAndKeepsOneVideo) {
    fs::path folder = data() / "Decupador/cache/stabtest";
    // resolve does nothing and leaves plan.json as measured, so the figures stay the same after a
    // re-solve.
    szrender().play({{"plan", {{"steps", steps({{{"out", "progress 1 2\nprogress 2 2\n"}}, {{"write_out", plan_text}}})}}},
                     {"resolve", {{"exit", 0}}},
                     {"proxy", {{"steps", steps({{{"out", "progress 1 1\n"}}, {{"write_out", "video"}}})}}}});

    auto first = call("sz_test", test_args(50, "{\"a\":1}"));
    ASSERT_TRUE(first.ok()) << first.error();
    Json expected = Json::parse(R"({"attenuation": 1, "crop": 1.08, "from": 0, "reliability": 0.9, "reliable": true, "to": 50})");
    expected["video"] = (folder / "test_0.mp4").string();
    EXPECT_EQ(*first, expected);
    // The first number is the stage, 0 for measuring and 1 for the video; the other two come from
    // the progress line, so "progress 2 2" while measuring gives [0, 2, 2].
    EXPECT_EQ(events_named("sz-test-progress"), (std::vector<Json>{{0, 1, 2}, {0, 2, 2}, {1, 1, 1}}));
    EXPECT_EQ(read_text(folder / "params.json"), "{\"a\":1}");
    auto runs = szrender().runs();
    // Parameters and plan go to the test's own folder, not to the work folder used by sz_plan.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"plan", "/clips/a.mov", "--from", "0", "--to", "50", "--params",
                                                 (folder / "params.json").string(), "--out", (folder / "plan.json").string()}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"proxy", "/clips/a.mov", "--plan", (folder / "plan.json").string(), "--out",
                                                 (folder / "test_0.mp4").string(), "--maxw", "640"}));

    // The same range with other settings: re-solved, no measuring, the older video gone.
    write_text(folder / "test_other.txt", "");
    // A near miss for the clean-up: "testing.txt" lacks the "test_" prefix that marks files to
    // delete.
    write_text(folder / "testing.txt", "");
    forget_events();
    auto second = call("sz_test", test_args(50, "{\"a\":2}"));
    ASSERT_TRUE(second.ok()) << second.error();
    // The number in the name goes up with each test, so the new video never has the path of the
    // one it replaces.
    EXPECT_EQ((*second)["video"], (folder / "test_1.mp4").string());
    EXPECT_EQ(events_named("sz-test-progress"), (std::vector<Json>{{1, 1, 1}}));
    EXPECT_EQ(szrender().runs()[2][0], "resolve");
    EXPECT_FALSE(fs::exists(folder / "test_0.mp4"));
    EXPECT_FALSE(fs::exists(folder / "test_other.txt"));
    EXPECT_TRUE(fs::exists(folder / "testing.txt"));
    EXPECT_TRUE(fs::exists(folder / "test_1.mp4"));

    // Another `to` measures again.
    ASSERT_TRUE(call("sz_test", test_args(60)).ok());
    // Runs 0 to 3 were plan, proxy, resolve and proxy, so the third test starts at index 4.
    EXPECT_EQ(szrender().runs()[4][0], "plan");

    // A failed measurement of another range forgets the last one: range 60 measures again.
    szrender().play({{"plan", {{"steps", steps({{{"out", "error pouco fundo\n"}}})}}}, {"proxy", {{"exit", 0}}}});
    // This measuring was allowed to touch the shared plan.json, so the plan for range 60 can no
    // longer be relied on.
    EXPECT_EQ(rejection_of("sz_test", test_args(70)), "pouco fundo");
    szrender().play({{"plan", {{"steps", steps({{{"write_out", plan_text}}})}}}, {"proxy", {{"exit", 0}}}});
    ASSERT_TRUE(call("sz_test", test_args(60)).ok());
    auto later = szrender().runs();
    // The last run is proxy; the one before it shows whether the range was measured or only
    // re-solved.
    EXPECT_EQ(later[later.size() - 2][0], "plan");
}

TEST_F(StabilizationTest, AnOldExecutableAsksForAnUpdateAndOtherVideoErrorsPassThrough) {
    szrender().play({{"plan", {{"steps", steps({{{"write_out", plan_text}}})}}},
                     {"proxy", {{"steps", steps({{{"out", "error subcomando desconhecido\n"}}})}, {"exit", 2}}}});
    // The unknown-subcommand error from proxy is replaced by advice to update, since an executable
    // without proxy cannot make the video.
    EXPECT_EQ(rejection_of("sz_test", test_args(50)),
              "Atualize o Stabilizer na aba dele para testar aqui (o teste chegou na versão 1.1.0).");

    // The measurement stays good: the next test of that range only re-solves.
    szrender().play({{"resolve", {{"exit", 0}}}, {"proxy", {{"steps", steps({{{"out", "error disco cheio\n"}}})}}}});
    // Other errors keep their own text.
    EXPECT_EQ(rejection_of("sz_test", test_args(50)), "disco cheio");
    EXPECT_EQ(szrender().runs()[2][0], "resolve");
}

TEST_F(StabilizationTest, APlanThatIsNotAnObjectGivesNullFiguresAndTheVideo) {
    // Valid JSON without keys to look up: the figures become null instead of failing the call.
    // proxy writes no file, yet the answer still names its path.
    szrender().play({{"plan", {{"steps", steps({{{"write_out", "[1, 2]"}}})}}}, {"proxy", {{"exit", 0}}}});
    auto answer = call("sz_test", test_args(50));
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The video path is copied from the answer so that this compares the six figures and the set
    // of keys; the path is checked on its own below.
    EXPECT_EQ(*answer, (Json{{"attenuation", nullptr}, {"crop", nullptr}, {"from", nullptr}, {"reliability", nullptr},
                             {"reliable", nullptr}, {"to", nullptr}, {"video", (*answer)["video"]}}));
    EXPECT_THAT((*answer)["video"].get<std::string>(), ::testing::EndsWith(".mp4"));

    szrender().play({{"resolve", {{"exit", 0}}}, {"proxy", {{"exit", 0}}}});
    // With a resolve that writes nothing, this hand-written plan is what gets read. A figure it
    // lacks becomes null, while a false one stays false.
    write_text(data() / "Decupador/cache/stabtest/plan.json", R"({"crop": 1.5, "reliable": false})");
    auto partial = call("sz_test", test_args(50));
    ASSERT_TRUE(partial.ok()) << partial.error();
    EXPECT_EQ((*partial)["crop"], 1.5);
    EXPECT_EQ((*partial)["reliable"], false);
    EXPECT_TRUE((*partial)["attenuation"].is_null());
}
