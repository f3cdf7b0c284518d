/*
 * Obtains the running processes by capturing the output of ps and turning each line into a process
 * id and a lower-cased base name. Parsing is separate from running ps, so the same parser also
 * serves a text file in test builds, where a replacement function takes precedence over both.
 */
#include "platform/process_list.h"

#include "base/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace zrt::platform {

namespace {
#ifdef ZRT_TEST_HOOKS
std::function<std::vector<ProcessInfo>()>& test_lister() {
    static std::function<std::vector<ProcessInfo>()> lister;
    return lister;
}
#endif

// LF is missing on purpose: the text is already split at it. CR is included so that CRLF input
// parses the same.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

// A line "  812 /opt/Tools/My App" gives pid 812 and name "my app": only the part up to the last
// slash is cut, and inner spaces stay.
std::vector<ProcessInfo> parse_process_list(std::string_view text) {
    std::vector<ProcessInfo> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
        ProcessInfo info;
        auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), info.pid);
        // The number must be followed by a blank, so "812" alone and "812x foo" are both skipped.
        // from_chars accepts no leading blanks, hence the trimming above.
        if (ec != std::errc() || rest == line.data() + line.size() || !is_space(*rest)) continue;
        std::string_view command(rest, line.data() + line.size() - rest);
        while (!command.empty() && is_space(command.front())) command.remove_prefix(1);
        if (auto slash = command.rfind('/'); slash != std::string_view::npos) command.remove_prefix(slash + 1);
        info.name.assign(command);
        // The unsigned char parameter matters: tolower is undefined for the negative values that a
        // plain char may hold.
        std::transform(info.name.begin(), info.name.end(), info.name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<ProcessInfo> list_processes() {
#ifdef ZRT_TEST_HOOKS
    if (auto& lister = test_lister()) return lister();
    // A running test program reads its process list, in ps's own form, from the file this names.
    if (const char* file = std::getenv("ZRT_TEST_PROCESSES"); file && *file) {
        auto text = read_file(file);
        return text ? parse_process_list(*text) : std::vector<ProcessInfo>{};
    }
#endif
    auto run = run_captured("/bin/ps", {"-axo", "pid=,comm="});
    if (!run) return {};
    return parse_process_list(run->out);
}

#ifdef ZRT_TEST_HOOKS
void set_process_lister_for_tests(std::function<std::vector<ProcessInfo>()> lister) {
    test_lister() = std::move(lister);
}
#endif

}  // namespace zrt::platform
