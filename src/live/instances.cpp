/*
 * Finds the running After Effects and asks it for the compositions of its project. Instance files
 * in the activity folder name the candidates, and a process probe drops those that have ended. The
 * request runs on a separate thread under a deadline, and its flat key=value reply is turned into
 * records sorted by name without regard to case. The number readers and the lower-casing used on
 * the way also serve the other code of the folder.
 */
#include "live/internal.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <signal.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zrt::live {

namespace {

constexpr std::chrono::milliseconds comps_wait{8000};
// The request's own timeout is shorter than the 8000 ms for the whole answer, which also has to
// cover connecting. Keep that order when changing either.
constexpr std::uint64_t list_comps_timeout_ms = 5000;

#ifdef ZRT_TEST_HOOKS
std::function<int(pid_t)>& test_probe() {
    static std::function<int(pid_t)> probe;
    return probe;
}
std::optional<std::chrono::milliseconds>& test_wait() {
    static std::optional<std::chrono::milliseconds> wait;
    return wait;
}
#endif

// 0 when the process exists, else the errno of kill(pid, 0).
int probe_process(pid_t pid) {
#ifdef ZRT_TEST_HOOKS
    if (auto& probe = test_probe()) return probe(pid);
#endif
    return ::kill(pid, 0) == 0 ? 0 : errno;
}

// A number read as floating point, truncated toward zero and held inside the 64-bit range; 0 for
// a missing or unreadable value or not-a-number.
std::int64_t truncated(const KvMap& reply, const std::string& key) {
    const std::string* text = find_value(reply, key);
    auto value = text ? read_f64(*text) : std::nullopt;
    if (!value || std::isnan(*value)) return 0;
    // This literal rounds to 2^63, one above the largest 64-bit integer, so >= is needed: casting
    // that value would be undefined. Inside the range the cast drops the fraction, so "1919.9"
    // gives 1919 and "-1.5" gives -1.
    if (*value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (*value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*value);
}

Result<std::vector<CompInfo>> fetch_comps(std::uint32_t pid, Deadline deadline) {
    auto connection = ZRT_TRY(connect_ae_instance(pid, deadline));
    auto reply = ZRT_TRY(ae_request(connection, {{"op", "list_comps"}}, list_comps_timeout_ms));
    const std::string* ok = find_value(reply, "ok");
    if (!ok || *ok != "1") {
        if (const std::string* error = find_value(reply, "error")) return fail(*error);
        return fail("o After Effects recusou o pedido");
    }
    auto comps = comps_from_reply(reply);
    std::vector<std::pair<std::string, CompInfo>> keyed;
    // The lower-cased key is made once per item instead of in each comparison. std::move is only a
    // cast here: the pair is built after lower_case has returned, so the name is still in place
    // when it is read.
    for (auto& c : comps) keyed.emplace_back(lower_case(c.name), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    comps.clear();
    for (auto& [key, c] : keyed) comps.push_back(std::move(c));
    return comps;
}

}  // namespace

#ifdef ZRT_TEST_HOOKS
void set_process_probe_for_tests(std::function<int(pid_t)> probe) { test_probe() = std::move(probe); }
void set_ae_wait_for_tests(std::optional<std::chrono::milliseconds> wait) { test_wait() = wait; }
#endif

std::chrono::milliseconds ae_wait(std::chrono::milliseconds normal) {
#ifdef ZRT_TEST_HOOKS
    if (test_wait()) return *test_wait();
    // A running test program takes its wait from the environment.
    if (auto ms = read_u64(platform::env_or_empty("ZRT_TEST_AE_WAIT_MS"))) return std::chrono::milliseconds(*ms);
#endif
    return normal;
}

// Blanks, a minus sign, a second plus, trailing characters and overflow all give none, and so does
// "+" alone.
std::optional<std::uint64_t> read_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
    auto value = read_u64(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> read_i64(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars reads a minus sign itself, so without this test "+-5" would pass as -5.
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> read_f64(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves `value` untouched when the number does not fit a double, so strtod
    // supplies it: "1e999" becomes infinity. `end` still points past the number, so the check
    // below refuses "1e999x" as well.
    if (ec == std::errc::result_out_of_range)
        value = std::strtod(std::string(text).c_str(), nullptr);  // ±inf or a denormal, as the text says
    else if (ec != std::errc())
        return std::nullopt;
    if (end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// The root locale keeps the result independent of the user's language; under Turkish rules "I"
// would not become "i", and word matching would miss. The result can differ from the input in byte
// length.
std::string lower_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The pointer leads into `map`, so it is good only while that map and its entry live; do not pass
// a temporary map.
const std::string* find_value(const KvMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

fs::path instances_dir() { return relayo_activity_dir() / "instances"; }
fs::path status_dir() { return relayo_activity_dir() / "status"; }
fs::path logs_dir() { return relayo_activity_dir() / "logs"; }

// A missing folder and a folder without a live candidate give the same error. When several
// instances qualify, the last one visited is returned, and the order of a directory listing is
// unspecified.
Result<AeInstance> find_main_ae_instance() {
    std::error_code ec;
    fs::directory_iterator it(instances_dir(), ec);
    if (ec) return fail(std::string(no_ae_text));
    std::optional<AeInstance> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto text = read_file(it->path());
        // An unreadable file is parsed as empty text, so it has no pid and is skipped instead of
        // ending the search.
        auto entry = parse_message(text ? *text : std::string());
        const std::string* pid_text = find_value(entry, "pid");
        auto pid = pid_text ? read_u32(*pid_text) : std::nullopt;
        // kill(0, 0) addresses the caller's own process group and would succeed, making an entry
        // with pid 0 look alive.
        if (!pid || *pid == 0) continue;
        // Only an explicit "worker" is passed over; an entry without a role counts as a main
        // instance.
        if (const std::string* role = find_value(entry, "role"); role && *role == "worker") continue;
        // A process of another user answers EPERM: it is alive all the same.
        int probe = probe_process(static_cast<pid_t>(*pid));
        if (probe != 0 && probe != EPERM) continue;
        const std::string* project = find_value(entry, "project_name");
        found = AeInstance{*pid, project ? *project : std::string()};
    }
    if (!found) return fail(std::string(no_ae_text));
    return *found;
}

std::vector<CompInfo> comps_from_reply(const KvMap& reply) {
    const std::string* count_text = find_value(reply, "comps");
    std::uint64_t count = count_text ? read_u64(*count_text).value_or(0) : 0;
    // A count beyond the entries the reply holds describes nothing: it would only fill memory.
    count = std::min<std::uint64_t>(count, reply.size());
    std::vector<CompInfo> comps;
    comps.reserve(count);
    // Entries are numbered from 0: with comps=2 the keys start with "c0." and "c1.". A missing or
    // unreadable field becomes 0 or an empty name, so one bad field does not drop the entry.
    for (std::uint64_t j = 0; j < count; ++j) {
        std::string prefix = "c" + std::to_string(j) + ".";
        CompInfo c;
        c.id = truncated(reply, prefix + "id");
        c.width = truncated(reply, prefix + "width");
        c.height = truncated(reply, prefix + "height");
        c.frames = truncated(reply, prefix + "frames");
        const std::string* fps = find_value(reply, prefix + "fps");
        c.fps = fps ? read_f64(*fps).value_or(0) : 0;
        const std::string* name = find_value(reply, prefix + "name");
        c.name = name ? *name : std::string();
        comps.push_back(std::move(c));
    }
    return comps;
}

Result<CompsReport> list_project_comps() {
    auto instance = ZRT_TRY(find_main_ae_instance());
    // The pid is captured by value because the thread is detached and may still run after this
    // function has returned with the no-answer text.
    auto comps = ZRT_TRY(answer_within<std::vector<CompInfo>>(
        ae_wait(comps_wait), [pid = instance.pid](Deadline deadline) { return fetch_comps(pid, deadline); }));
    return CompsReport{instance.project_name, std::move(comps)};
}

}  // namespace zrt::live
