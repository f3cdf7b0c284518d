/*
 * Exercises the commands that measure, re-solve, preview and render through a fake szrender whose
 * steps are scripted per subcommand. The commands share a work folder: params.json carries the
 * settings to the executable, plan.json carries the plan from measuring to previews and renders,
 * and previews come back through prev_a.jpg or prev_b.jpg. The tests therefore look at three
 * things: the arguments logged by the fake, the files left in that folder, and the answer or
 * events given to the caller.
 */
#include "stabilizer/stabilizer_fixture.h"
#include "base/base64.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

using Plans = Stabilizer;

// The original flag selects prev_a.jpg and adds --original; without it the picture goes through
// prev_b.jpg.
Json preview_args(std::int64_t frame, bool original) {
    return {{"path", "/clips/a.mov"}, {"frame", frame}, {"maxw", 720}, {"original", original}};
}

}  // namespace

TEST_F(Plans, MeasuringWritesTheParametersDeletesTheOldPlanAndAnswersTheNewOne) {
    write_text(work() / "plan.json", "old plan");
    // The fake prints its lines, then writes the given text to the path after --out. Each progress
    // line becomes one event, so "progress 1 4" arrives as [1, 4].
    szrender().play({{"plan", {{"steps", steps({{{"out", "progress 1 4\nwarn dropped\nprogress 4 4\n"}},
                                                {{"write_out", "{\"crop\":1.1}"}}})}}}});
    auto plan = call("sz_plan", plan_args("{\"mode\":1", 0, 300));
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(*plan, "{\"crop\":1.1}") << "the plan's text, warnings dropped";
    // The text is deliberately cut short, not valid JSON: it must reach the file byte for byte,
    // without being parsed on the way.
    EXPECT_EQ(read_text(work() / "params.json"), "{\"mode\":1") << "written unchanged";
    EXPECT_EQ(szrender().runs().back(),
              (std::vector<std::string>{"plan", "/clips/a.mov", "--from", "0", "--to", "300", "--params",
                                        (work() / "params.json").string(), "--out", (work() / "plan.json").string()}));
    EXPECT_EQ(events_named("sz-progress"), (std::vector<Json>{{1, 4}, {4, 4}}));

    // An executable that writes no plan leaves none: the old one was deleted first.
    write_text(work() / "plan.json", "old plan");
    // An empty script makes the fake run without writing anything, so reading plan.json back
    // fails, and that is the rejection text.
    szrender().play(Json::object());
    EXPECT_EQ(rejection_of("sz_plan", plan_args()), "No such file or directory");
}

TEST_F(Plans, ArgumentsOfTheWrongTypeAreRefusedBeforeAnyFileIsWritten) {
    // Each row has one bad argument and the key the message must name. Numbers are not converted:
    // the string "0" and the fraction 1.5 are both refused, and the last row leaves params out
    // altogether.
    const struct { const char* command; Json args; const char* key; } cases[] = {
        {"sz_plan", {{"path", "/a"}, {"from", "0"}, {"to", 10}, {"params", "{}"}}, "from"},
        {"sz_render", {{"path", "/a"}, {"from", 0}, {"to", 1.5}, {"params", "{}"}, {"out", "/o.mov"}}, "to"},
        {"sz_preview", {{"path", "/a"}, {"frame", 1}, {"maxw", 720}, {"original", "yes"}}, "original"},
        {"sz_test", {{"path", "/a"}, {"from", 0}, {"to", 10}}, "params"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_THAT(rejection_of(c.command, c.args),
                    StartsWith(std::string("invalid args `") + c.key + "` for command `" + c.command + "`: "));
    }
    // No work folder, no cache folder and no argument log: the arguments were checked before
    // parameters were written or a child was started.
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(data() / "Decupador"));
    EXPECT_FALSE(fs::exists(szrender().folder() / "args.log"));
}

TEST_F(Plans, ReSolvingRewritesThePlanAndAKilledRunIsAnError) {
    write_text(work() / "plan.json", "{\"measured\":true}");
    szrender().play({{"resolve", {{"steps", steps({{{"copy_params_to_out", true}}})}, {"exit", 4}}}});
    // The fake writes after --out; resolve has none, so it leaves the plan: the answer is read back.
    EXPECT_EQ(call("sz_resolve", {{"params", "{\"smooth\":2}"}}).value(), "{\"measured\":true}");
    // Exit code 4 without an error line did not reject the call above; the plan on disk was still
    // the answer.
    EXPECT_EQ(szrender().runs().back(), (std::vector<std::string>{"resolve", "--plan", (work() / "plan.json").string(),
                                                                  "--params", (work() / "params.json").string()}));
    EXPECT_EQ(read_text(work() / "params.json"), "{\"smooth\":2}");

    // The text after "error " becomes the rejection, here "sem plano".
    szrender().play({{"resolve", {{"steps", steps({{{"out", "error sem plano\n"}}})}}}});
    EXPECT_EQ(rejection_of("sz_resolve", {{"params", "{}"}}), "sem plano");

    // Death by a signal is treated differently from a plain exit code. plan.json still holds the
    // measured plan, so reading it back would have looked like success.
    szrender().play({{"resolve", {{"signal", 9}}}});
    EXPECT_EQ(rejection_of("sz_resolve", {{"params", "{}"}}), "o Stabilizer parou com erro")
        << "not the old plan as if it had been re-solved";
}

TEST_F(Plans, PreviewsWriteTheirOwnFileAndNeverAnswerAnOldPicture) {
    // The fake writes the value that follows --frame as the picture, so the answer tells which
    // frame was drawn: frame 12 comes back as the base64 of "12".
    szrender().play({{"preview", {{"steps", steps({{{"write_out_arg", "--frame"}}})}}}});
    EXPECT_EQ(call("sz_preview", preview_args(12, false)).value(), base64_encode("12"));
    EXPECT_EQ(szrender().runs().back(),
              (std::vector<std::string>{"preview", "/clips/a.mov", "--plan", (work() / "plan.json").string(), "--frame",
                                        "12", "--out", (work() / "prev_b.jpg").string(), "--maxw", "720"}));
    EXPECT_EQ(call("sz_preview", preview_args(-3, true)).value(), base64_encode("-3"));
    EXPECT_EQ(szrender().runs().back().back(), "--original");
    // Counting from the subcommand at 0, argument 7 is the path after --out.
    EXPECT_EQ(szrender().runs().back()[7], (work() / "prev_a.jpg").string());

    // Both kinds of picture were written by the calls above. The executable now succeeds without
    // writing, so an answer here could only be one of those older files.
    szrender().play({{"preview", {{"exit", 0}}}});
    for (bool original : {false, true}) {
        SCOPED_TRACE(original);
        EXPECT_EQ(rejection_of("sz_preview", preview_args(5, original)), "No such file or directory");
    }
}

TEST_F(Plans, TwoPreviewsOfOneKindEachAnswerTheirOwnFrame) {
    // Written early, read late: two runs sharing prev_b.jpg would answer the later frame twice.
    szrender().play({{"preview", {{"steps", steps({{{"write_out_arg", "--frame"}}, {{"sleep_ms", 200}}})}}}});
    auto first = start_call("sz_preview", preview_args(3, false));
    auto second = start_call("sz_preview", preview_args(7, false));
    // This one writes prev_a.jpg, so it shares no picture file with the other two.
    auto original = start_call("sz_preview", preview_args(9, true));
    // Waiting for the three answers before reading one keeps a stuck call from blocking in get().
    for (auto* f : {&first, &second, &original}) ASSERT_TRUE(answered(*f));
    EXPECT_EQ(first.get().value(), base64_encode("3"));
    EXPECT_EQ(second.get().value(), base64_encode("7"));
    EXPECT_EQ(original.get().value(), base64_encode("9"));
}

TEST_F(Plans, ARenderUsesThePlanAndAnswersItsWarnings) {
    // No step writes the output file: the render resolves on a clean exit and answers its
    // warnings, an empty array here. Progress goes out as events only.
    szrender().play({{"render", {{"steps", steps({{{"out", "progress 2 8\n"}}})}}}});
    auto answer = call("sz_render", render_args("{\"p\":1}", "/out/a_stab.mov"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, Json::array());
    EXPECT_EQ(szrender().runs().back(),
              (std::vector<std::string>{"render", "/clips/a.mov", "--from", "0", "--to", "100", "--params",
                                        (work() / "params.json").string(), "--out", "/out/a_stab.mov", "--plan",
                                        (work() / "plan.json").string()}));
    EXPECT_EQ(events_named("sz-progress"), (std::vector<Json>{{2, 8}}));

    // Only the leading "warn " is cut off; the colon and the rest of the text stay, and the order
    // is kept.
    szrender().play({{"render", {{"steps", steps({{{"out", "warn não estabilizado: pouco fundo\nwarn b\n"}}})}}}});
    EXPECT_EQ(call("sz_render", render_args()).value(), Json::array({"não estabilizado: pouco fundo", "b"}));
}
