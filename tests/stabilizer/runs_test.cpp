/*
 * Covers how a run of the executable is started, read, cancelled and kept apart from other runs.
 * Streaming runs turn output lines into progress events and warnings and take account of the exit,
 * while synchronous runs collect the output and parse it. Running children are listed in
 * stabilizer_jobs() beside one cancel flag, which is what lets a cancel reach a child from another
 * thread. The concurrency tests use marker files: the fake touches one to say where it is and
 * waits for another before going on.
 */
#include "stabilizer/stabilizer_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using StabilizerRuns = Stabilizer;

// The answer as one value: the warnings when it resolved, else the rejection text.
Json outcome(const Result<Json>& answer) { return answer ? *answer : Json(answer.error()); }

}  // namespace

TEST_F(StabilizerRuns, TheStreamingGrammarReadsProgressWarningsErrorsAndTheExit) {
    // The reader takes the first two whole numbers among the words after "progress" and skips what
    // does not parse: "progress + 2 x 5" gives [2, 5], and a leading number too large to hold is
    // passed over, leaving [1, 2]. With fewer than two numbers there is no event. The last error
    // line wins and rejects even when the exit code is 0.
    const struct {
        const char* what;
        Json play;
        // Expected sz-progress payloads in order; an empty list means the output must cause no
        // event.
        std::vector<Json> progress;
        // An array holds the warnings of a run that resolved; a string is the rejection text, as
        // outcome() folds them.
        Json answer;
    } cases[] = {
        {"words between numbers", {{"steps", steps({{{"out", "progress 3 of 10\n"}}})}}, {{3, 10}}, Json::array()},
        {"one number", {{"steps", steps({{{"out", "progress 7\n"}}})}}, {}, Json::array()},
        {"two words", {{"steps", steps({{{"out", "progress a b\n"}}})}}, {}, Json::array()},
        {"signs", {{"steps", steps({{{"out", "progress -1 +4\nprogress + 2 x 5\n"}}})}}, {{-1, 4}, {2, 5}}, Json::array()},
        {"not a progress line", {{"steps", steps({{{"out", "progress\nprogressx 1 2\nProgress 1 2\nprogress 99999999999999999999 1 2\n"}}})}},
         {{1, 2}}, Json::array()},
        {"CR LF", {{"steps", steps({{{"out", "progress 1 2\r\nwarn a\r\n"}}})}}, {{1, 2}}, Json::array({"a"})},
        {"warn alone", {{"steps", steps({{{"out", "warn \n"}}})}}, {}, Json::array({""})},
        {"warnings in order", {{"steps", steps({{{"out", "warn\nwarn a\nWarn x\nwarn b\n"}}})}}, {}, Json::array({"a", "b"})},
        {"two errors, exit 0", {{"steps", steps({{{"out", "error first\nwarn w\nerror second\n"}}})}}, {}, "second"},
        {"exit 1, silent", {{"exit", 1}}, {}, "o Stabilizer parou com erro"},
        {"killed, silent", {{"signal", 9}}, {}, "o Stabilizer parou com erro"},
        {"exit 1 after an error", {{"steps", steps({{{"out", "error disco cheio\n"}}})}, {"exit", 1}}, {}, "disco cheio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder keeps events for the whole test, so without this a case would also see the
        // progress of those before it.
        forget_events();
        szrender().play({{"render", c.play}});
        EXPECT_EQ(outcome(call("sz_render", render_args())), c.answer);
        EXPECT_EQ(events_named("sz-progress"), c.progress);
    }
}

TEST_F(StabilizerRuns, ASynchronousRunKeepsTheFirstErrorLineAndIgnoresTheExit) {
    // Unlike the streaming grammar, where "second" would win, the first error line is kept here.
    // The "note" line before it does no harm.
    szrender().play({{"info", {{"steps", steps({{{"out", "note\nerror first\nerror second\n"}}})}}}});
    EXPECT_EQ(rejection_of("sz_info", {{"path", "/a.mov"}}), "first");

    // Exit code 3 does not matter once the output parses, and blank lines and indentation around
    // the JSON are accepted.
    szrender().play({{"info", {{"steps", steps({{{"out", "\n\n  {\"fps\": 29.97, \"frames\": 300}\n\n"}}})}, {"exit", 3}}}});
    auto info = call("sz_info", {{"path", "/clips/a b.mov"}});
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(*info, Json::parse(R"({"fps": 29.97, "frames": 300})"));
    // The path with a space arrives as one argument, neither split nor quoted.
    EXPECT_EQ(szrender().runs().back(), (std::vector<std::string>{"info", "/clips/a b.mov"}));

    // Output of white space alone has no error line, so it goes to the JSON parser, whose message
    // is the rejection.
    szrender().play({{"info", {{"steps", steps({{{"out", " \n\t\n"}}})}}}});
    EXPECT_THAT(rejection_of("sz_info", {{"path", "/a.mov"}}), HasSubstr("unexpected end of input"));
}

TEST_F(StabilizerRuns, AMissingPackageOrExecutableFailsEveryRunBeforeAnythingStarts) {
    {
        ScopedEnv none("ZRT_STABILIZER_PAYLOAD", nullptr);
        // sz_plan is given render arguments too; the extra "out" does not get in the way, and the
        // missing package is what is reported.
        for (const char* name : {"sz_render", "sz_plan"})
            EXPECT_EQ(rejection_of(name, render_args()), "Baixe o Stabilizer primeiro (aba Stabilizer).") << name;
        EXPECT_EQ(rejection_of("sz_info", {{"path", "/a.mov"}}), "Baixe o Stabilizer primeiro (aba Stabilizer).");
    }
    // The folder exists but holds no szrender, which gives a different message from having no
    // package.
    fs::create_directories(temp("empty-package"));
    ScopedEnv empty("ZRT_STABILIZER_PAYLOAD", temp("empty-package").c_str());
    EXPECT_EQ(rejection_of("sz_resolve", {{"params", "{}"}}), "pacote do Stabilizer incompleto: falta o renderizador");
    // The fake from the fixture logs its arguments when it runs, so a missing log means it was
    // never started.
    EXPECT_FALSE(fs::exists(szrender().folder() / "args.log"));
}

TEST_F(StabilizerRuns, AnExecutableThatCannotStartFailsWithTheSystemsText) {
    // Neither a program nor a script: the system refuses to run it.
    write_text(temp("broken-package/szrender"), "not a program");
    ScopedEnv broken("ZRT_STABILIZER_PAYLOAD", temp("broken-package").c_str());
    auto streaming = rejection_of("sz_render", render_args());
    EXPECT_THAT(streaming, ::testing::StartsWith("não consegui rodar o Stabilizer: "));
    // The system's wording differs between machines, so it is taken from the streaming message and
    // compared with the synchronous one instead of being spelled out.
    std::string system_text = streaming.substr(std::string("não consegui rodar o Stabilizer: ").size());
    EXPECT_FALSE(system_text.empty());
    EXPECT_EQ(rejection_of("sz_info", {{"path", "/a.mov"}}), system_text) << "a synchronous run gives the system's text alone";
    // The file ends up executable by everyone, so the refusal comes from its content and not from
    // a missing permission.
    EXPECT_EQ(fs::status(temp("broken-package/szrender")).permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(StabilizerRuns, ACancelEndsTheRunningChildWithCanceladoEvenAfterAnErrorLine) {
    // The error line comes out before "started" is touched, and "never" is not released, so only
    // the cancel can end this child. Without the cancel taking precedence, the rejection would be
    // "quase".
    szrender().play({{"render", {{"steps", steps({{{"out", "error quase\n"}}, {{"touch", "started"}},
                                                  {{"wait_for", "never"}}})}}}});
    auto render = start_call("sz_render", render_args());
    // The cancel must find a running child; sent earlier, it could be undone when the render
    // clears the flag.
    ASSERT_TRUE(szrender().reached("started"));
    EXPECT_EQ(call("sz_cancel").value(), nullptr);
    ASSERT_TRUE(answered(render));
    EXPECT_EQ(render.get().error(), "cancelado");

    // The flag stays set: runs that do not clear it are unaffected, the next render clears it.
    EXPECT_TRUE(stabilizer::stabilizer_jobs().cancel_flag().load());
    // sz_resolve reads plan.json back and the script writes none, so the plan has to be there
    // beforehand.
    write_text(work() / "plan.json", "{\"plan\":1}");
    szrender().play(Json::object());
    EXPECT_EQ(call("sz_resolve", {{"params", "{}"}}).value(), "{\"plan\":1}");
    EXPECT_EQ(call("sz_render", render_args()).value(), Json::array());
}

TEST_F(StabilizerRuns, ACancelBetweenClearingTheFlagAndStartingTheChildStillStopsTheChild) {
    // The state a cancel leaves when it lands after the work cleared the flag and before its child
    // was registered: the flag set, no child to kill.
    szrender().play({{"plan", {{"steps", steps({{{"touch", "started"}}, {{"wait_for", "never"}}, {{"mark", "ran to its end"}}})}}}});
    stabilizer::stabilizer_jobs().cancel_flag() = true;
    // Called directly, because a command such as sz_render clears the flag at its start and would
    // wipe out the state set up above.
    auto run = std::async(std::launch::async, [] { return stabilizer::run_szrender({"plan", "/a.mov"}, nullptr); });
    ASSERT_TRUE(answered(run)) << "the child ran on after the cancel";
    EXPECT_EQ(run.get().error(), "cancelado");
    // The mark step follows the wait, so marks.log would exist only if the child had got past it.
    EXPECT_FALSE(fs::exists(szrender().folder() / "marks.log"));
    // A run that was cancelled must still take its child off the list.
    EXPECT_EQ(stabilizer::stabilizer_jobs().children().size(), 0u);
}

TEST_F(StabilizerRuns, ABatchAndAMeasuringStartedTogetherEachKeepTheirOwnParametersAndResults) {
    // The batch's executable reads its parameters late; the measuring's would replace them if the
    // two shared params.json at the same time.
    szrender().play({{"render", {{"steps", steps({{{"touch", "render-started"}}, {{"wait_for", "go"}},
                                                  {{"copy_params_to_out", true}}})}}},
                     {"plan", {{"steps", steps({{{"copy_params_to_out", true}}, {{"out", "progress 1 1\n"}}})}}}});
    Json jobs = Json::array({{{"path", "/clips/a.mov"}, {"from", 0}, {"to", 10}, {"out", temp("batch.mov").string()}}});
    auto batch = start_call("sz_render_batch", {{"jobs", jobs}, {"params", "{\"from\":\"batch\"}"}});
    // From here the batch has its child running with its parameters not yet read, which is the
    // moment when a second writer would do damage.
    ASSERT_TRUE(szrender().reached("render-started"));
    auto measure = start_call("sz_plan", plan_args("{\"from\":\"screen\"}"));
    // Time for the measuring to overwrite the parameters if nothing held it back. It cannot be a
    // marker file, since a measuring that rightly waits its turn does not start its child yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    szrender().release("go");
    ASSERT_TRUE(answered(batch));
    ASSERT_TRUE(answered(measure));
    // A batch answers null; how each job went is told by the sz-batch-job events.
    EXPECT_EQ(batch.get().value(), nullptr);
    // Both scripts copy the parameters they read to their output, so the plan and batch.mov show
    // which settings each run really saw.
    EXPECT_EQ(measure.get().value(), "{\"from\":\"screen\"}");
    EXPECT_EQ(read_text(temp("batch.mov")), "{\"from\":\"batch\"}");
    ASSERT_EQ(events_named("sz-batch-job").size(), 1u);
    EXPECT_EQ(events_named("sz-batch-job")[0]["ok"], true);
}

TEST_F(StabilizerRuns, OverlappingRunsEachWaitForTheirOwnChildAndACancelStillReachesTheOneLeft) {
    szrender().play({{"plan", {{"steps", steps({{{"touch", "test-started"}}, {{"wait_for", "never"}}})}}},
                     {"render", {{"steps", steps({{{"out", "warn w\n"}}})}}}});
    auto test = start_call("sz_test", plan_args());
    ASSERT_TRUE(szrender().reached("test-started"));
    // A job may also be an array of path, from, to and out, as an alternative to the object in the
    // test above.
    Json jobs = Json::array({Json::array({"/clips/b.mov", 0, 5, temp("b.mov").string()})});
    auto batch = start_call("sz_render_batch", {{"jobs", jobs}, {"params", "{}"}});
    // The test's child cannot finish by itself, so a batch that waited for it would run into the
    // ten-second limit.
    ASSERT_TRUE(answered(batch)) << "the batch waited for the test's child";
    EXPECT_EQ(batch.get().value(), nullptr);
    EXPECT_EQ(stabilizer::stabilizer_jobs().children().size(), 1u) << "the batch took out its own child only";

    EXPECT_EQ(call("sz_cancel").value(), nullptr);
    ASSERT_TRUE(answered(test));
    EXPECT_EQ(test.get().error(), "cancelado");
}

TEST_F(StabilizerRuns, ACancelAnswersAtOnceWhileAChildThatClosedItsOutputRunsOn) {
    // Closing stdout ends the reading of output while the process lives on, which moves the run
    // from reading to waiting for the exit.
    szrender().play({{"render", {{"steps", steps({{{"out", "progress 1 2\n"}}, {{"close_stdout", true}}, {{"touch", "started"}},
                                                  {{"wait_for", "never"}}})}}}});
    auto render = start_call("sz_render", render_args());
    ASSERT_TRUE(szrender().reached("started"));
    // The run now waits for its child; the cancel neither waits for it nor for that run.
    auto cancel = start_call("sz_cancel");
    // The cancel was started in the background so that one that blocks fails here after ten
    // seconds.
    ASSERT_TRUE(answered(cancel)) << "the cancel waited for the child";
    EXPECT_EQ(cancel.get().value(), nullptr);
    ASSERT_TRUE(answered(render));
    EXPECT_EQ(render.get().error(), "cancelado");
}
