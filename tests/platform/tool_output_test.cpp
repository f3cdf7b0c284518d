/*
 * Checks how one line of a tool's output is classified and how a child's whole output is read. The
 * table tests hand single lines to classify_tool_line. The reading tests spawn printf through
 * `printing` and give the child to read_tool_output, which reports the done flag and the error it
 * kept and passes progress and other lines to handlers. Blanks, number forms and line endings are
 * pinned exactly, because a one-character difference changes a line's kind.
 */
#include "platform/tool_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zrt::platform;

namespace {

// printf's %b expands backslash escapes in its argument, so tests write "\\n" or "\\xff" and the
// child emits the real byte. A failed spawn is recorded with EXPECT, since ASSERT cannot be used
// in a function that returns a value.
std::shared_ptr<ChildProcess> printing(const std::string& bytes) {
    auto child = ChildProcess::spawn("printf", {"%b", bytes});
    EXPECT_TRUE(child.ok());
    return child ? *child : nullptr;
}

}  // namespace

TEST(ToolOutput, ProgressLinesGiveTheirTwoNumbersOrZero) {
    // Each number falls back to 0 on its own: "x 300" gives 0 and 300. A word must be a whole
    // integer, so 1.5, 1e3 and +-5 read as 0, while +5 reads as 5. A value too big for int64
    // becomes 0 and is not clamped, though both int64 limits still parse. The blank belongs to the
    // prefix, so "progress " is a report and "progress" is not.
    const struct {
        const char* line;
        std::optional<ProgressReport> report;  // none: not a progress line
    } cases[] = {
        {"progress 12 300", ProgressReport{12, 300}},
        {"progress 12", ProgressReport{12, 0}},
        {"progress x 300", ProgressReport{0, 300}},
        {"progress +5 -1", ProgressReport{5, -1}},
        {"progress 1.5 2", ProgressReport{0, 2}},
        {"progress   7 \t 9  ", ProgressReport{7, 9}},
        {"progress ", ProgressReport{0, 0}},
        {"progress 5 0 extra", ProgressReport{5, 0}},
        {"progress +-5 -", ProgressReport{0, 0}},
        {"progress 1e3 99999999999999999999", ProgressReport{0, 0}},
        {"progress -9223372036854775808 9223372036854775807",
         ProgressReport{INT64_MIN, INT64_MAX}},
        {"progress", std::nullopt},
        {"progress:1 2", std::nullopt},
        {" progress 1 2", std::nullopt},
        {"Progress 1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto line = classify_tool_line(c.line);
        if (c.report) {
            // ASSERT, because the numbers are worth comparing only once the line is known to be
            // progress.
            ASSERT_EQ(line.kind, ToolLine::Kind::Progress);
            EXPECT_EQ(line.progress, *c.report);
        } else {
            EXPECT_EQ(line.kind, ToolLine::Kind::Other);
        }
    }
}

TEST(ToolOutput, ErrorAndDoneLinesAreKnownByTheirPrefixWithItsBlank) {
    // The text starts right after the prefix's single blank and is not trimmed, so "error  two
    // blanks " keeps its second blank and its last one. A line of kind Other keeps its whole text.
    const struct {
        const char* line;
        ToolLine::Kind kind;
        const char* text;
    } cases[] = {
        {"error disk full", ToolLine::Kind::Error, "disk full"},
        {"error ", ToolLine::Kind::Error, ""},
        {"error  two blanks ", ToolLine::Kind::Error, " two blanks "},
        {"error", ToolLine::Kind::Other, "error"},
        {" error x", ToolLine::Kind::Other, " error x"},
        {"ERROR x", ToolLine::Kind::Other, "ERROR x"},
        {"done", ToolLine::Kind::Other, "done"},
        {"done ", ToolLine::Kind::Done, ""},
        {"done /out.mp4", ToolLine::Kind::Done, ""},
        {"", ToolLine::Kind::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto line = classify_tool_line(c.line);
        EXPECT_EQ(line.kind, c.kind);
        // The text of a Done line is left unchecked; the text column of those rows is only filler.
        if (c.kind != ToolLine::Kind::Done) EXPECT_EQ(line.text, c.text);
    }
}

TEST(ToolOutput, FamiliesChooseTheirProgressRuleTheErrorKeptAndTheirDoneLine) {
    // With both numbers required, "progress 12" becomes Other instead of a report of 12 and 0.
    LineGrammar analyzer{.progress_needs_both = true};
    EXPECT_EQ(classify_tool_line("progress 12", analyzer).kind, ToolLine::Kind::Other);
    EXPECT_EQ(classify_tool_line("progress 12 30", analyzer).progress, (ProgressReport{12, 30}));
    // Words that do not read as numbers may be passed over rather than read as 0.
    LineGrammar skipping{.progress_needs_both = true, .progress_skips_words = true};
    EXPECT_EQ(classify_tool_line("progress frame 3 of 10", skipping).progress, (ProgressReport{3, 10}));
    // Only 7 reads as an integer here, which leaves one number where two are needed. In "frame 3
    // of 10" above, skipping two words still leaves 3 and 10.
    EXPECT_EQ(classify_tool_line("progress x 1.5 - 7", skipping).kind, ToolLine::Kind::Other);
    EXPECT_EQ(classify_tool_line("progress frame 3 of 10", analyzer).kind, ToolLine::Kind::Other);
    LineGrammar no_done{.done_prefix = ""};
    EXPECT_EQ(classify_tool_line("done x", no_done).kind, ToolLine::Kind::Other);

    const char* lines = "warn a\\nerror first\\nerror second\\n";
    // Reading consumes the child's output, so each grammar gets a child of its own. The default
    // grammar keeps the last error line.
    auto last = read_tool_output(*printing(lines), LineGrammar{});
    EXPECT_EQ(last.error, "second");
    std::vector<std::string> others;
    // The error that is not kept does not reach the `other` handler either: only "warn a" arrives
    // there.
    auto first = read_tool_output(*printing(lines), LineGrammar{.error_kept = ErrorKept::First},
                                  {.progress = nullptr, .other = [&](std::string_view l) { others.emplace_back(l); }});
    EXPECT_EQ(first.error, "first");
    EXPECT_EQ(others, std::vector<std::string>{"warn a"});
}

TEST(ToolOutput, ALineEndedByCrLfLosesBothButALastLineWithoutLfKeepsItsCr) {
    // The blank before the CR is needed: once CR LF is cut, "done " still matches the prefix. The
    // last line has no LF, so its CR stays in the error text.
    auto child = printing("done \\r\\nerror a\\r\\nerror b\\r");
    auto out = read_tool_output(*child, LineGrammar{});
    EXPECT_TRUE(out.done);
    EXPECT_EQ(out.error, "b\r");
    EXPECT_TRUE(child->wait().success());

    // Neither line counts as done: the first becomes "done" without its blank, and the second has
    // a CR where the blank should be.
    auto word_alone = read_tool_output(*printing("done\\r\\ndone\\r"), LineGrammar{});
    EXPECT_FALSE(word_alone.done);
}

TEST(ToolOutput, ALineThatIsNotUtf8EndsTheReadingWithoutKillingTheChild) {
    // The second line is not valid UTF-8. The report before it is delivered, while the report and
    // the error after it are not read.
    auto child = printing("progress 1 2\\n\\xff\\xfe\\nprogress 2 2\\nerror late\\n");
    std::vector<ProgressReport> reports;
    auto out = read_tool_output(*child, LineGrammar{},
                                {.progress = [&](const ProgressReport& r) { reports.push_back(r); }, .other = nullptr});
    // The inner parentheses keep the comma in {1, 2} from splitting the macro's arguments, which
    // braces do not prevent.
    EXPECT_EQ(reports, std::vector<ProgressReport>{(ProgressReport{1, 2})});
    EXPECT_FALSE(out.error);
    // `exited` tells a normal end from death by a signal; the exit code itself is not checked.
    auto status = child->wait();
    EXPECT_TRUE(status.exited);
}

TEST(ToolOutput, CapturedOutputIsCutIntoLines) {
    // An empty line between two LFs is kept as an entry, and as in the reading above a final CR
    // without LF stays.
    EXPECT_EQ(split_output_lines("a\r\nb\n\nc\r"), (std::vector<std::string_view>{"a", "b", "", "c\r"}));
    EXPECT_EQ(split_output_lines(""), std::vector<std::string_view>{});
}
