/*
 * Runs the render, cancel and preview commands against fake tool packages and checks three
 * results: the command's answer, the events sent to the page and the argument list each child
 * received. A test loads a play that scripts the child's output and exit, issues the command, then
 * reads runs() and events(). Where timing matters, the child touches a marker and blocks on
 * another, so the test must see the first marker before it sends a competing command. The tools
 * share one render slot, which the refusal and cancel tests exercise across different packages.
 */
#include "fxkit/studio_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

using Renders = Studio;

// The params text is JSON cut short on purpose: a render has to hand it over byte for byte, so a
// command that parsed or rewrote it would fail here. The same arguments serve the zc, zs and zb
// renders.
Json render_args(const std::string& out = "/renders/o.mp4") {
    return {{"path", "/clips/a.mov"}, {"params", "{\"k\": 1"}, {"sets", Json::array()}, {"out", out}, {"format", "mp4"}};
}

// Pushes into an explicit array, so a single step stays an array instead of depending on how
// nested braces are deduced, and no steps give an empty array rather than null.
Json steps(std::initializer_list<Json> list) {
    Json out = Json::array();
    for (const auto& step : list) out.push_back(step);
    return out;
}

}  // namespace

TEST_F(Renders, ProgressLinesBecomeEventsInOrderAndDoneAnswersTheOutput) {
    // The noise line yields no event, the CR before the LF is dropped, and a total of zero (5 0)
    // is passed on as it stands. The x after done is not used: the answer is the requested output
    // path.
    camera().play({{"render", {{"steps", steps({{{"out", "progress 1 3\nnoise\nprogress 2 3\r\n"}},
                                                {{"out", "progress 5 0\nprogress 3 3\ndone x\n"}}})}}}});
    auto answer = call("zc_render", render_args());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "/renders/o.mp4");
    std::vector<std::pair<std::string, Json>> expected;
    for (auto pair : {std::pair{1, 3}, {2, 3}, {5, 0}, {3, 3}})
        expected.emplace_back("zc-progress", Json::array({pair.first, pair.second}));
    // Comparing the whole list also catches an extra event, a missing one or a swapped pair.
    EXPECT_EQ(events(), expected);

    fs::path params = data() / "ZyrnCamera/work/render.json";
    EXPECT_EQ(read_text(params), "{\"k\": 1") << "written unchanged, even when it is not JSON";
    // The child gets the path of the params file, not its text. An empty sets list adds no --set
    // argument at all.
    EXPECT_EQ(camera().runs().back(), (std::vector<std::string>{"render", "/clips/a.mov", "--params", params.string(),
                                                                "--out", "/renders/o.mp4", "--format", "mp4"}));
}

TEST_F(Renders, ASecondRenderOfAnyToolIsRefusedWithoutStartingAProcess) {
    // The play stops at wait_for until the test releases "go", which keeps the first render in the
    // slot for as long as the refusals are being checked.
    camera().play({{"render", {{"steps", steps({{{"out", "progress 1 2\n"}}, {{"touch", "started"}},
                                                {{"wait_for", "go"}}, {{"out", "done \n"}}})}}}});
    auto first = start_call("zc_render", render_args());
    // Without this wait the second command could arrive before the first child runs, and the test
    // would depend on thread timing.
    ASSERT_TRUE(camera().reached("started"));
    EXPECT_EQ(rejection_of("zs_render", render_args()), "Já tem um render em andamento.");
    EXPECT_EQ(rejection_of("zc_render", render_args()), "Já tem um render em andamento.");
    // The shift package was never started, so it has no argument log; camera did run once, so
    // there the number of runs is checked instead.
    EXPECT_FALSE(fs::exists(shift().folder() / "args.log")) << "the refused render started nothing";
    EXPECT_EQ(camera().runs().size(), 1u);
    // Lets the child print its done line; the first render must still succeed, untouched by the
    // two refusals.
    camera().release("go");
    ASSERT_TRUE(answered(first));
    EXPECT_EQ(first.get().value(), "/renders/o.mp4");
}

TEST_F(Renders, TheAnswerFollowsDoneThenTheLastErrorThenTheExit) {
    // Order of precedence: a done line wins over errors and over a nonzero exit, then the last
    // error line, then the exit status. "error first" followed by "error disk full" therefore
    // answers "disk full". Without either line, exit 0 means the tool stopped early, while exit 2
    // or a signal reads as cancelled. The blank after done is part of the marker: "done\r\n" does
    // not count, "done \r\n" does.
    const struct { const char* what; Json play; const char* answer; } cases[] = {
        {"done, then exit 1", {{"steps", steps({{{"out", "done \n"}}})}, {"exit", 1}}, "<resolved>"},
        {"error, then done", {{"steps", steps({{{"out", "error a\ndone ok\n"}}})}, {"exit", 1}}, "<resolved>"},
        {"errors and exit 1", {{"steps", steps({{{"out", "progress 1 2\nerror first\nerror disk full\n"}}})}, {"exit", 1}},
         "disk full"},
        {"error and exit 0", {{"steps", steps({{{"out", "error only\n"}}})}}, "only"},
        {"exit 0, progress only", {{"steps", steps({{{"out", "progress 1 2\n"}}})}}, "o renderizador parou sem terminar"},
        {"exit 2, silent", {{"exit", 2}}, "Render cancelado."},
        {"killed", {{"signal", 9}}, "Render cancelado."},
        {"done without its blank", {{"steps", steps({{{"out", "done\r\n"}}})}}, "o renderizador parou sem terminar"},
        {"done blank, CR LF", {{"steps", steps({{{"out", "done \r\n"}}})}}, "<resolved>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera().play({{"render", c.play}});
        // rejection_of gives "<resolved>" for a command that succeeded, so successes and failures
        // fit in one column.
        EXPECT_EQ(rejection_of("zc_render", render_args()), c.answer);
    }
}

TEST_F(Renders, CancelFromAnyScreenEndsTheRunningRender) {
    EXPECT_EQ(call("dm_cancel").value(), nullptr) << "nothing running: answered all the same";
    // Nobody releases "never", so this child can only end through the cancel.
    blob().play({{"render", {{"steps", steps({{{"out", "progress 1 9\n"}}, {{"touch", "started"}},
                                              {{"wait_for", "never"}}})}}}});
    auto render = start_call("zb_render", render_args());
    ASSERT_TRUE(blob().reached("started"));
    // The dm command stops a render started by zb, because the cancel acts on the shared slot and
    // not on one tool.
    EXPECT_EQ(call("dm_cancel").value(), nullptr);
    ASSERT_TRUE(answered(render));
    EXPECT_EQ(render.get().error(), "Render cancelado.");
    // Progress sent before the cancel stays delivered, and the cancel itself adds no event.
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, Json>>{{"zb-progress", Json::array({1, 9})}}));
}

TEST_F(Renders, CancelAnswersAtOnceWhileAChildThatClosedItsOutputRunsOn) {
    // Closing stdout ends the output while the process lives on. By then the render has read its
    // error line and has nothing left to do but wait for the exit.
    blob().play({{"render", {{"steps", steps({{{"out", "error last words\n"}}, {{"close_stdout", true}},
                                              {{"touch", "started"}}, {{"wait_for", "never"}}})}}}});
    auto render = start_call("zb_render", render_args());
    ASSERT_TRUE(blob().reached("started"));
    // The render now waits for its child; the slot still counts as taken.
    EXPECT_EQ(rejection_of("zc_render", render_args()), "Já tem um render em andamento.");
    // Started in the background, so a cancel that blocked on the child would show up as a failed
    // check instead of hanging the test.
    auto cancel = start_call("dm_cancel");
    ASSERT_TRUE(answered(cancel)) << "the cancel never waits for the child";
    EXPECT_EQ(cancel.get().value(), nullptr);
    ASSERT_TRUE(answered(render));
    // The error line read before the cancel is kept as the answer; "Render cancelado." is not put
    // in its place.
    EXPECT_EQ(render.get().error(), "last words");

    // The slot is free once that child was reaped.
    camera().play({{"render", {{"steps", steps({{{"out", "done \n"}}})}}}});
    EXPECT_EQ(rejection_of("zc_render", render_args()), "<resolved>");
}

TEST_F(Renders, DatamoshPassesOneClipOrTwoWithTheOverlapAndItsSets) {
    datamosh().play({{"render", {{"steps", steps({{{"out", "done \n"}}})}}}});
    fs::path params = data() / "Datamosh/work/render.json";
    // Lays a case's keys over a valid one-clip request. The overlap of -3 is present even when no
    // second clip is, which lets the table show that it is then left out of the arguments.
    auto base = [](Json extra) {
        Json args = {{"a", "/a.mov"}, {"params", "{}"}, {"sets", Json::array()}, {"out", "/o.mov"},
                     {"format", "prores"}, {"overlap", -3}};
        args.update(extra);
        return args;
    };
    // An absent b and a null b both mean one clip, and the overlap is dropped. An empty string
    // still counts as a second clip, so it is passed as an empty argument along with --overlap -3.
    const struct { const char* what; Json args; std::vector<std::string> clips; } cases[] = {
        {"b absent", base(Json::object()), {"/a.mov"}},
        {"b null", base({{"b", nullptr}}), {"/a.mov"}},
        {"b empty", base({{"b", ""}}), {"/a.mov", "--b", "", "--overlap", "-3"}},
        {"b given", base({{"b", "/b.mov"}, {"overlap", 12}}), {"/a.mov", "--b", "/b.mov", "--overlap", "12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must stop the test on failure: runs().back() would otherwise belong to an earlier case.
        ASSERT_EQ(rejection_of("dm_render", c.args), "<resolved>");
        std::vector<std::string> expected{"render"};
        expected.insert(expected.end(), c.clips.begin(), c.clips.end());
        expected.insert(expected.end(), {"--params", params.string(), "--out", "/o.mov", "--format", "prores"});
        EXPECT_EQ(datamosh().runs().back(), expected);
    }
    ASSERT_EQ(rejection_of("dm_render", base({{"sets", {"startFrame=2", "endFrame=40"}}})), "<resolved>");
    auto last = datamosh().runs().back();
    // Each set becomes its own --set pair at the very end, in the order given, so two sets fill
    // the last four arguments.
    EXPECT_EQ(std::vector<std::string>(last.end() - 4, last.end()),
              (std::vector<std::string>{"--set", "startFrame=2", "--set", "endFrame=40"}));
}

TEST_F(Renders, BadArgumentsAreRefusedByNameBeforeAnythingIsWritten) {
    // A frame must be a whole number and not text: 12.5 and "12" are both refused. A null b is
    // accepted, so the fourth case is refused for its missing overlap, whereas a b of 7 is refused
    // for its type.
    const struct { const char* command; Json args; const char* key; } cases[] = {
        {"zc_preview", {{"path", "/a"}, {"params", "{}"}, {"sets", Json::array()}, {"frame", 12.5}, {"maxw", 960}}, "frame"},
        {"zc_preview", {{"path", "/a"}, {"params", "{}"}, {"sets", Json::array()}, {"frame", "12"}, {"maxw", 960}}, "frame"},
        {"zc_render", {{"path", "/a"}, {"params", "{}"}, {"out", "/o"}, {"format", "mp4"}}, "sets"},
        {"dm_render", {{"a", "/a"}, {"b", nullptr}, {"params", "{}"}, {"sets", Json::array()}, {"out", "/o"}, {"format", "mp4"}},
         "overlap"},
        {"dm_preview", {{"a", "/a"}, {"b", 7}, {"params", "{}"}, {"sets", Json::array()}, {"frame", 1}, {"overlap", 0}, {"maxw", 9}},
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // Only the prefix with the key and the command is fixed; the detail after the colon may
        // vary.
        EXPECT_THAT(rejection_of(c.command, c.args),
                    StartsWith(std::string("invalid args `") + c.key + "` for command `" + c.command + "`: "));
    }
    // No work folder and no argument log for either tool shows that the arguments are checked
    // before the params file is written or a child is started.
    EXPECT_FALSE(fs::exists(data() / "ZyrnCamera/work"));
    EXPECT_FALSE(fs::exists(data() / "Datamosh/work"));
    EXPECT_FALSE(fs::exists(camera().folder() / "args.log"));
    EXPECT_FALSE(fs::exists(datamosh().folder() / "args.log"));
}
