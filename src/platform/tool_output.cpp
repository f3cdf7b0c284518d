/*
 * Turns a child process's standard output into callbacks and a final result, one line at a time.
 * read_tool_output pulls the lines, classify_tool_line decides by prefix what each one is, and
 * parse_progress reads the two numbers of a progress line. The grammar handed down through these
 * calls carries the differences between tools, so nothing is remembered from one call to the next.
 * The string_views in the results point into the text that was passed in and may be used only
 * while that text lives unchanged.
 */
#include "platform/tool_output.h"

#include "base/text.h"

#include <charconv>
#include <utility>

namespace zrt::platform {

namespace {

// The pieces of `text` between runs of white space, as `blanks` counts it.
std::vector<std::string_view> split_pieces(std::string_view text, Blanks blanks) {
    std::vector<std::string_view> pieces;
    // npos means "not inside a piece", so leading or repeated blanks add no empty pieces: " 3  10"
    // gives "3" and "10".
    size_t start = std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
        // The piece is cut at the blank's first byte; `at` has moved past it by then, by several
        // bytes for a multi-byte blank.
        size_t here = at;
        bool blank;
        if (blanks == Blanks::Unicode) {
            auto [code, length] = code_point_at(text, at);
            blank = is_unicode_white_space(code);
            at += length;
        } else {
            blank = ascii_white_space.find(text[at]) != std::string_view::npos;
            ++at;
        }
        if (blank) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

// A signed decimal: an optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> read_integer(std::string_view piece) {
    // from_chars takes "-" but not "+"; after a "+" only digits may follow.
    if (piece.starts_with('+')) {
        // Without the digit test, "+-5" would read as -5, because from_chars accepts the minus
        // left behind.
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The end test refuses "12px", where from_chars stops early; a number beyond 64 bits comes
    // back in `ec`.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ProgressReport> parse_progress(std::string_view rest, bool needs_both, bool skips_words, Blanks blanks) {
    // Checked before split_pieces decodes code points; invalid text gives no report even when
    // `needs_both` is false.
    if (blanks == Blanks::Unicode && !is_valid_utf8(rest)) return std::nullopt;
    std::optional<std::int64_t> numbers[2];
    size_t found = 0;
    for (std::string_view piece : split_pieces(rest, blanks)) {
        if (found == 2) break;
        auto number = read_integer(piece);
        // Without `skips_words` an unreadable piece still takes its place: "x 10" reads as (0,
        // 10), but as (10, 0) when words are skipped.
        if (!number && skips_words) continue;
        numbers[found++] = number;
    }
    if (needs_both && (!numbers[0] || !numbers[1])) return std::nullopt;
    return ProgressReport{numbers[0].value_or(0), numbers[1].value_or(0)};
}

ToolLine classify_tool_line(std::string_view line, const LineGrammar& grammar) {
    ToolLine out;
    out.text = line;
    const std::pair<std::string_view, bool> progress_kinds[] = {{grammar.progress_prefix, false},
                                                                {grammar.alternate_progress_prefix, true}};
    for (auto [prefix, alternate] : progress_kinds) {
        // Every line starts with an empty prefix, so an empty one has to be passed over here.
        if (prefix.empty() || !line.starts_with(prefix)) continue;
        if (auto report = parse_progress(line.substr(prefix.size()), grammar.progress_needs_both,
                                         grammar.progress_skips_words, grammar.progress_blanks)) {
            out.kind = ToolLine::Kind::Progress;
            out.progress = *report;
            out.progress.alternate = alternate;
        }
        // Returns even without a report: a line with a progress prefix is not tried against the
        // later prefixes.
        return out;
    }
    // Tested before the plain "error " so that an overriding prefix which itself begins with
    // "error " is still recognised.
    if (!grammar.overriding_error_prefix.empty() && line.starts_with(grammar.overriding_error_prefix)) {
        out.kind = ToolLine::Kind::Error;
        out.text = line.substr(grammar.overriding_error_prefix.size());
        out.overriding = true;
        return out;
    }
    if (line.starts_with("error ")) {
        out.kind = ToolLine::Kind::Error;
        out.text = line.substr(6);
        return out;
    }
    if (!grammar.done_prefix.empty() && line.starts_with(grammar.done_prefix)) out.kind = ToolLine::Kind::Done;
    return out;
}

ToolOutput read_tool_output(ChildProcess& child, const LineGrammar& grammar, const LineHandlers& handlers) {
    ToolOutput out;
    bool overridden = false;
    for (std::string line; child.read_line(line);) {
        if (!is_valid_utf8(line)) break;
        ToolLine parsed = classify_tool_line(line, grammar);
        switch (parsed.kind) {
        case ToolLine::Kind::Progress:
            if (handlers.progress) handlers.progress(parsed.progress);
            break;
        case ToolLine::Kind::Error:
            if (parsed.overriding) {
                out.error = std::string(grammar.overriding_error_lead) + std::string(parsed.text);
                overridden = true;
            } else if (!overridden && (grammar.error_kept == ErrorKept::Last || !out.error)) {
                out.error = std::string(parsed.text);
            }
            break;
        case ToolLine::Kind::Done:
            out.done = true;
            break;
        case ToolLine::Kind::Other:
            if (handlers.other) handlers.other(line);
            break;
        }
    }
    child.close_stdout();
    return out;
}

std::vector<std::string_view> split_output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        // "a\r\nb\r" gives "a" and "b\r". A final LF adds no empty line after it, while an empty
        // line in the middle is kept.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace zrt::platform
