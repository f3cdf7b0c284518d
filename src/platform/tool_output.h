#pragma once

#include "platform/process.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line protocol that the tools' executables print on their standard output while they run:
// `progress <done> <total>`, `error <text>`, `done ...`, plus lines of a family's own. The job
// families judge these lines a little differently; their differences are the grammar's options.
namespace zrt::platform {

struct ProgressReport {
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool alternate = false;  // the line began with the grammar's alternate prefix

    bool operator==(const ProgressReport&) const = default;
};

enum class ErrorKept { First, Last };

// What separates the pieces of a progress line: ASCII blanks, or any Unicode white space.
enum class Blanks { Ascii, Unicode };

struct LineGrammar {
    // The prefix of a progress line, its blank included.
    std::string_view progress_prefix = "progress ";
    // False: a missing or unreadable number counts as 0. True: such a line gives no report.
    bool progress_needs_both = false;
    // True: pieces that are not numbers are passed over, so "3 of 10" reads as (3, 10).
    bool progress_skips_words = false;
    Blanks progress_blanks = Blanks::Ascii;
    // A second progress prefix (empty: none), whose reports come marked `alternate`.
    std::string_view alternate_progress_prefix = "";
    // Which of several error lines the run keeps.
    ErrorKept error_kept = ErrorKept::Last;
    // A second kind of error line (empty prefix: none) that wins over every plain one: its text,
    // after `overriding_error_lead`, is kept whatever came before or after it.
    std::string_view overriding_error_prefix = "";
    std::string_view overriding_error_lead = "";
    // The prefix of the success line, its blank included; empty for a family without one.
    std::string_view done_prefix = "done ";
};

// What one line says.
struct ToolLine {
    enum class Kind { Progress, Error, Done, Other };
    Kind kind = Kind::Other;
    ProgressReport progress;  // Progress
    std::string_view text;    // Error: the rest after its prefix; Other: the whole line
    bool overriding = false;  // Error: a line of the grammar's overriding kind
};

// Reads a line by its first bytes, case-sensitively and with nothing before them; a progress line
// that `progress_needs_both` refuses counts as Other.
ToolLine classify_tool_line(std::string_view line, const LineGrammar& grammar = {});

// `done` and `total` from the rest of a progress line: pieces split at runs of white space (ASCII
// blanks, or with `Blanks::Unicode` any Unicode white space, when the rest is valid UTF-8), each a
// signed 64-bit decimal ("+" or "-", then digits). None for a missing or unreadable piece when
// `needs_both`; otherwise such a piece reads as 0. With `skips_words`, done and total are the first
// two pieces that read as numbers, the others passed over.
std::optional<ProgressReport> parse_progress(std::string_view rest, bool needs_both = false, bool skips_words = false,
                                             Blanks blanks = Blanks::Ascii);

struct ToolOutput {
    std::optional<std::string> error;  // the error text the grammar keeps
    bool done = false;                 // a done line came
};

struct LineHandlers {
    std::function<void(const ProgressReport&)> progress;
    std::function<void(std::string_view line)> other;  // every line that is none of the three
};

// Reads the child's standard output by the grammar to its end. A read error or a line that is not
// valid UTF-8 ends the reading at once and closes the pipe; the child is neither killed nor waited for.
ToolOutput read_tool_output(ChildProcess& child, const LineGrammar& grammar, const LineHandlers& handlers = {});

// The lines of a whole captured output: each ends at LF, which goes, with a CR right before it; a
// last piece without LF is a line too, unchanged.
std::vector<std::string_view> split_output_lines(std::string_view text);

}  // namespace zrt::platform
