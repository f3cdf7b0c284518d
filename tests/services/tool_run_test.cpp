/*
 * Runs a fake executable through run_tool and capture_tool and checks the answer for each way a
 * run can end. A test plays a scenario for the fake tool, builds a job with `run`, adjusts its
 * grammar, handlers or registration, and compares the result as one string. The last part covers
 * jobs registered with a slot or a family, which can be cancelled before they start or while they
 * run.
 */
#include "services/tool_run.h"

#include "support/fake_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;
using services::Verdict;
using Json = nlohmann::json;

// Each cause has a different text, so the answer alone shows which branch decided the result.
const services::ToolTexts texts{
    .missing_package = "sem pacote",
    .missing_executable = "sem executável",
    .cannot_start = "não rodou: ",
    .busy = "ocupado",
    .cancelled = "cancelado",
    .failed = "falhou",
};

// The datamosh product's package, holding the fake executable under its name.
class ToolRunTest : public ::testing::Test {
protected:
    // `dir` is declared before m_data and `tool`, so its path exists when those two are built from
    // it.
    ToolRunTest() : m_data("ZRT_DATA_DIR", (dir.path() / "data").c_str()) {}

    void play(Json scenario) const { tool.play({{"*", std::move(scenario)}}); }

    // The job carries no grammar, handlers or registration of its own; tests that need them fill
    // those fields in before running it.
    services::ToolRun run(Verdict verdict) const {
        return {.product = &products::datamosh, .arguments = {"go"}, .verdict = verdict, .texts = texts};
    }

    // Folds success and failure into one string, so a table can state either in a single column.
    static std::string answer_of(const Result<void>& result) { return result ? "<ok>" : result.error(); }

    TempDir dir;
    FakeToolPackage tool{dir.path() / "package", "dmrender", "ZRT_DATAMOSH_PAYLOAD"};

private:
    ScopedEnv m_data;
};

TEST_F(ToolRunTest, EachVerdictJudgesTheSameEndsItsOwnWay) {
    // The last three columns are the answers under DoneLine, ErrorLine and ExitStatus. "done x"
    // with exit 1 satisfies only DoneLine. Two errors with exit 0 give the last one, "b", except
    // under ExitStatus. With exit 3, ExitStatus quotes the last standard error line that is not
    // empty, "cheio". A failed exit with neither a done nor an error line reads as cancelled under
    // DoneLine.
    const struct {
        const char* what;
        Json scenario;
        const char* done_line;
        const char* error_line;
        const char* exit_status;
    } cases[] = {
        {"done, then exit 1", {{"steps", {{{"out", "done x\n"}}}}, {"exit", 1}}, "<ok>", "falhou", "falhou"},
        {"two errors, exit 0", {{"steps", {{{"out", "error a\nerror b\n"}}}}}, "b", "b", "<ok>"},
        {"exit 3, standard error only", {{"steps", {{{"err", "disco\ncheio\n\n"}}}}, {"exit", 3}}, "cancelado", "falhou", "cheio"},
        {"killed by a signal", {{"steps", Json::array()}, {"signal", 9}}, "cancelado", "falhou", "falhou"},
        {"exit 0, nothing said", {{"steps", Json::array()}}, "falhou", "<ok>", "<ok>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play(c.scenario);
        // The tool runs anew for each verdict, three times per scenario.
        EXPECT_EQ(answer_of(services::run_tool(run(Verdict::DoneLine))), c.done_line);
        EXPECT_EQ(answer_of(services::run_tool(run(Verdict::ErrorLine))), c.error_line);
        EXPECT_EQ(answer_of(services::run_tool(run(Verdict::ExitStatus))), c.exit_status);
    }
}

TEST_F(ToolRunTest, TheGrammarDecidesWhichLinesReportAndWhichErrorIsKept) {
    play({{"steps", {{{"out", "pct 1 of 4\nerror first\nfatal boom\nerror later\nmix 2 4\nnote\n"}}}}, {"exit", 1}});
    auto job = run(Verdict::ErrorLine);
    // "pct 1 of 4" gives 1 and 4 because "of" is skipped. "error first" is kept over "error
    // later", but "fatal boom" overrides both and is answered with its lead, "grave: boom".
    job.grammar = {.progress_prefix = "pct ",
                   .progress_skips_words = true,
                   .alternate_progress_prefix = "mix ",
                   .error_kept = platform::ErrorKept::First,
                   .overriding_error_prefix = "fatal ",
                   .overriding_error_lead = "grave: "};
    std::vector<platform::ProgressReport> reports;
    std::vector<std::string> others;
    job.handlers.progress = [&](const platform::ProgressReport& r) { reports.push_back(r); };
    job.handlers.other = [&](std::string_view line) { others.emplace_back(line); };
    EXPECT_EQ(answer_of(services::run_tool(job)), "grave: boom");
    // The third field is true for the report that came from the alternate prefix, "mix 2 4".
    EXPECT_EQ(reports, (std::vector<platform::ProgressReport>{{1, 4, false}, {2, 4, true}}));
    EXPECT_EQ(others, std::vector<std::string>{"note"});
}

TEST_F(ToolRunTest, AMissingPackageOrExecutableStartsNothing) {
    auto job = run(Verdict::ErrorLine);
    // The package folder itself remains, so the answer names the executable and not the package.
    fs::remove(tool.folder() / "dmrender");
    EXPECT_EQ(answer_of(services::run_tool(job)), "sem executável");
    ScopedEnv no_package("ZRT_DATAMOSH_PAYLOAD", "");
    EXPECT_EQ(answer_of(services::run_tool(job)), "sem pacote");
    EXPECT_EQ(services::capture_tool(job).error(), "sem pacote");
}

TEST_F(ToolRunTest, ACancelBeforeTheStartIsHonouredWithoutAProcess) {
    play({{"steps", Json::array()}});
    platform::JobFamily<platform::ChildSet> side_by_side;
    platform::JobFamily<platform::ChildSlot> one_at_a_time;
    // No child is registered yet, so the cancel has nothing to kill. The family has to remember it
    // and refuse the runs that register afterwards.
    side_by_side.cancel();
    one_at_a_time.cancel();
    for (bool in_slot : {false, true}) {
        SCOPED_TRACE(in_slot ? "slot" : "set");
        auto job = run(Verdict::ErrorLine);
        if (in_slot)
            job.registration = one_at_a_time;
        else
            job.registration = side_by_side;
        EXPECT_EQ(answer_of(services::run_tool(job)), "cancelado");
    }
    // No run was recorded, so "cancelado" did not come from a process that was started and then
    // killed. The slot and the set must also be left empty, or a later run would find the slot
    // busy.
    EXPECT_TRUE(tool.runs().empty());
    EXPECT_FALSE(one_at_a_time.children().busy());
    EXPECT_EQ(side_by_side.children().size(), 0u);
}

TEST_F(ToolRunTest, ARegisteredRunIsReachedByTheCancelAndLeavesItsPlace) {
    // The tool touches "started" and then waits for a file that nothing creates, so only a kill
    // can end it.
    play({{"steps", {{{"touch", "started"}}, {{"wait_for", "never"}}}}});
    {
        platform::ChildSlot slot;
        auto job = run(Verdict::DoneLine);
        job.registration = slot;
        auto running = std::async(std::launch::async, [&] { return answer_of(services::run_tool(job)); });
        // Waits until the child is really running; a kill sent earlier would find the slot empty.
        ASSERT_TRUE(tool.reached("started"));
        EXPECT_EQ(answer_of(services::run_tool(job)), "ocupado") << "the slot holds one run";
        slot.kill();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(running.get(), "cancelado");
        EXPECT_FALSE(slot.busy());
    }
    // Removes the first block's marker. Otherwise reached("started") would return at once below,
    // before the second child exists.
    fs::remove(tool.folder() / "started");
    {
        platform::JobFamily<platform::ChildSet> family;
        auto job = run(Verdict::ErrorLine);
        job.registration = family;
        auto running = std::async(std::launch::async, [&] { return answer_of(services::run_tool(job)); });
        ASSERT_TRUE(tool.reached("started"));
        EXPECT_EQ(family.children().size(), 1u);
        family.cancel();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Under ErrorLine a death by signal alone answers "falhou", as the table above shows.
        // "cancelado" therefore comes from the family's cancel and not from the way the child
        // ended.
        EXPECT_EQ(running.get(), "cancelado");
        EXPECT_EQ(family.children().size(), 0u);
    }
}

TEST_F(ToolRunTest, ACaptureKeepsTheWholeOutputAndFailsOnItsFirstErrorLine) {
    // The byte 0xff is not valid UTF-8, and in the captured text it becomes U+FFFD, the bytes EF
    // BF BD. Unlike the line reader, the capture does not stop there.
    play({{"steps", {{{"out_bytes", {'a', 0xff, '\n'}}}, {{"err", "aviso\n"}}}}, {"exit", 2}});
    auto capture = services::capture_tool(run(Verdict::ErrorLine));
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ(capture->out, "a\xEF\xBF\xBD\n");
    EXPECT_EQ(capture->err, "aviso\n");
    EXPECT_EQ(capture->status.code, 2) << "the exit is the caller's to judge";

    play({{"steps", {{{"out", "x\nerror primeiro\nerror segundo\n"}}}}});
    // The capture answers with the first error line, whereas run_tool with the default grammar
    // keeps the last.
    EXPECT_EQ(services::capture_tool(run(Verdict::ErrorLine)).error(), "primeiro");
}

}  // namespace
}  // namespace zrt::testing
