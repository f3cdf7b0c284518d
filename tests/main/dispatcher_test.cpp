/*
 * Follows a command from its table row to its answer: prepare decodes the JSON arguments into a
 * call, run_command runs that call according to the row's execution class, and the result comes
 * back through a callback. The first tests use the program's own table; the later ones build rows
 * around small bodies defined here, to control what is decoded, thrown or held up. An answer may
 * arrive on another thread, so callbacks put it into a promise or a state held by shared_ptr. The
 * cancel flags, the child lists and the gate belong to the whole process, and tests that depend on
 * them set them first.
 */
#include "main/dispatch.h"

#include "decupador/decupador.h"
#include "editor/editor.h"
#include "main/runtime.h"
#include "stabilizer/stabilizer.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

using namespace zrt;
using namespace zrt::services;
using zrt::testing::call;
using zrt::testing::rejection_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Values tried for a key until its decoder takes one. A body's parameter accepts at least one of
// these, unless it is a record that needs fields of its own.
const Json sample_values[] = {"x", 1, 0.5, true, Json::array(), Json::object()};

// The key a rejection names as missing, or empty when it names none.
std::string missing_key_of(const Command& cmd, const Result<std::function<Result<Json>()>>& prepared) {
    if (prepared) return {};
    std::string text = prepared.error();
    std::string lead = "command " + std::string(cmd.name) + " missing required key ";
    // Searched for inside the text, because the error opens with "invalid args ... for command
    // ...: ". What follows the lead is the key alone: "... missing required key path" gives
    // "path".
    auto at = text.find(lead);
    return at == std::string::npos ? std::string() : text.substr(at + lead.size());
}

}  // namespace

TEST(CommandTable, EveryRowHasAUniqueSnakeCaseNameAndDecodableKeys) {
    std::set<std::string_view> names;
    // Lower-case words joined by single underscores: dm_cancel passes, while Dm_cancel, dm_ and
    // dm__cancel do not.
    const std::regex snake("^[a-z][a-z0-9]*(_[a-z0-9]+)*$");
    // Keys may also have capitals in their first word, so jobId passes and job_Id does not.
    const std::regex key_name("^[a-z][A-Za-z0-9]*(_[a-z0-9]+)*$");
    for (const auto& cmd : main::command_table()) {
        SCOPED_TRACE(std::string(cmd.name));
        EXPECT_TRUE(names.insert(cmd.name).second) << "duplicate";
        EXPECT_TRUE(std::regex_match(std::string(cmd.name), snake));
        // Compares addresses, not names: the lookup has to lead back to this very row and not to
        // another one with the same name.
        EXPECT_EQ(main::find_command(cmd.name), &cmd);
        std::set<std::string_view> keys;
        for (auto key : cmd.declared_keys()) {
            EXPECT_TRUE(keys.insert(key).second) << "key " << key << " twice";
            EXPECT_TRUE(std::regex_match(std::string(key), key_name)) << key;
        }
        ASSERT_NE(cmd.prepare, nullptr);
        // Key by key in declared order: an absent required key is the one rejected, an absent
        // optional key is passed over, and some value is taken for each; the body is never run.
        Json args = Json::object();
        for (size_t i = 0; i < cmd.key_count; ++i) {
            std::string key(cmd.keys[i]);
            SCOPED_TRACE(key);
            // At this point args holds an accepted value for each required key declared earlier,
            // so the first key that can be missing is this one.
            auto missing = missing_key_of(cmd, cmd.prepare(cmd, args));
            if (cmd.optional[i]) {
                EXPECT_NE(missing, key) << "an absent optional key is passed over";
                // The key stays out of args, so the later rounds and the final prepare also run
                // without it.
                continue;
            }
            EXPECT_EQ(missing, key);
            for (const auto& value : sample_values) {
                args[key] = value;
                auto prepared = cmd.prepare(cmd, args);
                // Stops at the first value that this key's decoder takes: either the whole call
                // prepares, or the complaint has moved on to another key. For an integer key "x"
                // is refused with the key in the text, and 1 ends the search.
                if (prepared || prepared.error().find("`" + key + "`") == std::string::npos) break;
            }
            // Prepares once more with the value the loop ended on, which tells a value that was
            // taken from a list that ran out.
            auto prepared = cmd.prepare(cmd, args);
            EXPECT_TRUE(prepared || prepared.error().find("`" + key + "`") == std::string::npos)
                << "no value decodes: " << prepared.error();
        }
        // By now the required keys are filled and the optional ones absent, which has to be enough
        // for a complete call.
        auto prepared = cmd.prepare(cmd, args);
        EXPECT_TRUE(prepared) << prepared.error();
    }
}

// The lookup is exact: letter case counts, a prefix is not enough, and a trailing blank is neither
// trimmed nor lost from the error.
TEST(Dispatcher, RejectsNamesOutsideTheTableQuotingThemAsCalled) {
    for (const char* name : {"nope", "DM_CANCEL", "Dm_cancel", "dm_", "dm_cancel "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rejection_of(name), std::string("Command ") + name + " not found");
    }
}

TEST(Dispatcher, RejectsTheFirstBadKeyWithItsKeyAndReason) {
    zrt::testing::TempDir home;
    // HOME points into the temporary folder while the commands are called. Declared after the
    // folder, this object is destroyed before it, so HOME does not outlive the folder it names.
    zrt::testing::ScopedEnv env("HOME", home.path().c_str());
    const struct { const char* what; const char* name; const char* args; const char* expected; } cases[] = {
        {"missing", "dm_open_folder", R"({})",
         "invalid args `path` for command `dm_open_folder`: command dm_open_folder missing required key path"},
        {"null is not a text", "ed_open_folder", R"({"path": null})",
         "invalid args `path` for command `ed_open_folder`: [json.exception.type_error.302] type must be string, but is null"},
        {"number", "open_link", R"({"which": 7})",
         "invalid args `which` for command `open_link`: [json.exception.type_error.302] type must be string, but is number"},
        {"config of the wrong type", "set_config", R"({"config": {"background": "on"}})",
         "invalid args `config` for command `set_config`: invalid type: string \"on\", expected a boolean for field `background`"},
    };
    // For plain types the reason is the JSON library's own text, error number included. The config
    // record has wording of its own that names the field and quotes the value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rejection_of(c.name, Json::parse(c.args)), c.expected);
    }
}

TEST(Dispatcher, AnswersNullForCancelsWithNothingRunningAndIgnoresUndeclaredKeys) {
    for (const char* name : {"dm_cancel", "sz_cancel", "dc_cancel", "ed_cancel"}) {
        SCOPED_TRACE(name);
        auto r = call(name, Json{{"anything", 1}, {"else", "x"}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->is_null());
    }
}

namespace {
// Whether the child has not ended yet (looked at without reaping it).
bool still_running(pid_t pid) {
    // Zeroed first, because with WNOHANG waitid also returns 0 when nothing has ended, and an
    // si_pid of 0 is then the sign that the child still runs. WNOWAIT leaves an ended child in
    // place for the later wait().
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}
}  // namespace

TEST(Dispatcher, EachCancelCommandStopsItsOwnFamilyOnly) {
    // One running child in each family, as its jobs hold them.
    auto editor = editor::editor_jobs().children().reserve();
    ASSERT_TRUE(editor);
    auto stabilizer_child = platform::ChildProcess::spawn("sleep", {"30"});
    // The editor's child is spawned through a place reserved in its list; the other two are
    // spawned on their own and added to their lists by hand below.
    auto editor_child = editor->spawn("sleep", {"30"});
    auto analyzer_child = platform::ChildProcess::spawn("sleep", {"30"});
    ASSERT_TRUE(stabilizer_child && editor_child && analyzer_child);
    decupador::analysis_jobs().children().add(*analyzer_child);
    stabilizer::stabilizer_jobs().children().add(*stabilizer_child);

    const struct {
        const char* command;
        std::atomic<bool>* flag;
        platform::ChildProcess* child;
    } families[] = {
        {"sz_cancel", &stabilizer::stabilizer_jobs().cancel_flag(), stabilizer_child->get()},
        {"ed_cancel", &editor::editor_jobs().cancel_flag(), editor_child->get()},
        {"dc_cancel", &decupador::analysis_jobs().cancel_flag(), analyzer_child->get()},
    };
    // A cancel sets its flag even when nothing is running, so an earlier test may have left these
    // set. Without this reset the checks on the later families could fail for no fault of the
    // command under test.
    for (const auto& f : families) *f.flag = false;
    // Goes through the families in table order and after each cancel looks at those still to come:
    // sz_cancel must leave the editor and the analyzer running, ed_cancel the analyzer.
    for (size_t i = 0; i < std::size(families); ++i) {
        SCOPED_TRACE(families[i].command);
        ASSERT_TRUE(call(families[i].command).ok());
        EXPECT_TRUE(families[i].flag->load());
        // The signal shows that the cancel ended the child; a sleep that ran its full 30 seconds
        // would have exited without one.
        EXPECT_EQ(families[i].child->wait().signal, SIGKILL);
        for (size_t later = i + 1; later < std::size(families); ++later) {
            EXPECT_FALSE(families[later].flag->load()) << families[later].command << " was cancelled too";
            EXPECT_TRUE(still_running(families[later].child->pid())) << families[later].command << " lost its child";
        }
    }
    // These two were added by hand, so they are taken out by hand. The lists outlive the test and
    // would otherwise still hold the ended children.
    decupador::analysis_jobs().children().remove(analyzer_child->get());
    stabilizer::stabilizer_jobs().children().remove(stabilizer_child->get());
    for (const auto& f : families) *f.flag = false;
}

namespace {

struct Point {
    int x = 0;
    std::string label;
};
// A template over the JSON class, so the same function serves whichever class the dispatcher
// encodes with. The order written here, x before label, is the order the answer must keep.
template <class J>
void to_json(J& j, const Point& p) {
    j = J{{"x", p.x}, {"label", p.label}};
}
template <class J>
void from_json(const J& j, Point& p) {
    // at() throws on a missing field and get_to() on a wrong type; a Point is not checked in any
    // other way.
    j.at("x").get_to(p.x);
    j.at("label").get_to(p.label);
}

Result<Point> echo_point(Point p, std::optional<std::string> suffix) {
    if (suffix) p.label += *suffix;
    return p;
}
// Has a list, an integer, a floating-point number and a boolean, so that each decoder can be made
// to fail in turn. The scale is cut to a whole number: a with 3 and the flag set gives "a!3".
Result<std::vector<std::string>> echo_list(std::vector<std::string> items, int64_t repeat, double scale, bool flag) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < repeat; ++i)
        for (auto& s : items) out.push_back(s + (flag ? "!" : "") + std::to_string(static_cast<int>(scale)));
    return out;
}
Result<Json> throws_body() { throw std::runtime_error("boom"); }
Result<void> fails_body(std::string text) { return fail(text); }

// The names after the command's own are the keys, in the order of the body's parameters. suffix
// may be left out because its parameter is a std::optional.
const Command point_cmd = command<ExecClass::Blocking, &echo_point>("echo_point", "point", "suffix");
const Command list_cmd = command<ExecClass::Runtime, &echo_list>("echo_list", "items", "repeat", "scale", "flag");
const Command throw_cmd = command<ExecClass::Blocking, &throws_body>("throws");
// The same throwing body under a second class, since a blocking and an immediate call must both
// turn an exception into an answer.
const Command throw_now_cmd = command<ExecClass::Immediate, &throws_body>("throws_now");
const Command fail_cmd = command<ExecClass::Blocking, &fails_body>("fails", "text");

// Waits for the one answer and returns it, whichever thread delivers it. The promise sits behind a
// shared_ptr because it cannot be copied, whereas a callback kept in a std::function must be; this
// also keeps it alive until the answer has been given. A command that never answered would block
// here for good.
Result<Json> run(const Command& cmd, const Json& args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    main::run_command(cmd, args, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    return future.get();
}

}  // namespace

TEST(Dispatcher, DecodesArgumentsByTypeAndAnswersRecordsInFieldOrder) {
    // Both the keys and the fields of the point come in reverse of their declared order, so
    // decoding has to go by name.
    auto r = run(point_cmd, Json::parse(R"({"suffix": "!", "point": {"label": "a", "x": 3}})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"x":3,"label":"a!"})");

    // An explicit null for an optional key counts as absent: nothing is appended and the label
    // stays "a".
    auto without_optional = run(point_cmd, Json::parse(R"({"point": {"label": "a", "x": 3}, "suffix": null})"));
    ASSERT_TRUE(without_optional.ok());
    EXPECT_EQ((*without_optional)["label"], "a");

    auto list = run(list_cmd, Json::parse(R"({"items": ["a", "b"], "repeat": 2, "scale": 3, "flag": true})"));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->dump(), R"(["a!3","b!3","a!3","b!3"])");
}

namespace {

// Where the texts and the value that a body received keep their characters and members.
struct Buffers {
    // The addresses are compared but never followed, since the buffers are gone once the body has
    // returned.
    const void* data = nullptr;
    const void* more = nullptr;
    const void* value = nullptr;
};
Buffers received;

Result<Json> note_buffers(std::string data, std::optional<std::string> more, Json value) {
    // Takes the address of the object inside the JSON value, not of the value itself: moving a
    // Json hands over the object it points to, while copying makes a new one. more is read without
    // a check, so callers must send it.
    received = {data.data(), more->data(), &value.get_ref<const Json::object_t&>()};
    return Json(data.size());
}

}  // namespace

TEST(Dispatcher, HandsTextsAndValuesToTheBodyWithoutCopyingThem) {
    static constexpr Command blocking = command<ExecClass::Blocking, &note_buffers>("note_buffers", "data", "more", "value");
    static constexpr Command immediate = command<ExecClass::Immediate, &note_buffers>("note_buffers_now", "data", "more", "value");
    for (const Command* cmd : {&blocking, &immediate}) {
        SCOPED_TRACE(std::string(cmd->name));
        Json args = Json::object();
        // The texts must be long. A short string keeps its characters inside the string object, so
        // its address would change on a move too and look like a copy.
        args["data"] = std::string(1 << 20, 'A');
        args["more"] = std::string(1 << 16, 'B');
        args["value"] = Json{{"big", std::string(1 << 16, 'C')}};
        // The addresses have to be taken before args is moved into the call.
        Buffers sent{args["data"].get_ref<const std::string&>().data(), args["more"].get_ref<const std::string&>().data(),
                     &args["value"].get_ref<const Json::object_t&>()};
        // Cleared so that the second command cannot pass on the addresses left by the first.
        received = {};
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        auto future = promise->get_future();
        // Does not go through run(), whose const reference could be copied from but not moved.
        main::run_command(*cmd, std::move(args), [promise](Result<Json> r) { promise->set_value(std::move(r)); });
        // Getting the answer first makes sure that the body has written received before it is read
        // below.
        ASSERT_EQ(future.get().value(), Json(1 << 20));
        EXPECT_EQ(received.data, sent.data) << "the text was copied";
        EXPECT_EQ(received.more, sent.more) << "the optional text was copied";
        EXPECT_EQ(received.value, sent.value) << "the JSON value was copied";
    }
}

TEST(Dispatcher, ReportsTheDecoderReasonForEachWrongType) {
    // 18446744073709551615 is 2^64 - 1, a whole number but too large for the int64_t parameter, so
    // it is refused for its range and not for its type.
    const struct { const char* args; const char* key; const char* reason_part; } cases[] = {
        {R"({"items": "a", "repeat": 1, "scale": 1, "flag": true})", "items", "type must be an array, but is string"},
        {R"({"items": [1], "repeat": 1, "scale": 1, "flag": true})", "items", "type must be string, but is number"},
        {R"({"items": [], "repeat": 1.5, "scale": 1, "flag": true})", "repeat", "type must be an integer, but is a floating-point number"},
        {R"({"items": [], "repeat": 18446744073709551615, "scale": 1, "flag": true})", "repeat", "in range"},
        {R"({"items": [], "repeat": 1, "scale": "x", "flag": true})", "scale", "type must be number, but is string"},
        {R"({"items": [], "repeat": 1, "scale": 1, "flag": 1})", "flag", "type must be boolean, but is number"},
        // The first bad key in declared order decides, whatever the object's order.
        {R"({"flag": 1, "scale": "x", "items": []})", "repeat", "missing required key repeat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = run(list_cmd, Json::parse(c.args));
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.error(), StartsWith(std::string("invalid args `") + c.key + "` for command `echo_list`: "));
        EXPECT_THAT(r.error(), HasSubstr(c.reason_part));
    }
}

// The exception's own text, "boom", does not reach the caller; a fixed text takes its place. A
// failure that the body returns, as in fail_cmd, keeps its words.
TEST(Dispatcher, BodiesThatThrowAnswerTarefaInterrompida) {
    for (const Command* cmd : {&throw_cmd, &throw_now_cmd}) {
        SCOPED_TRACE(std::string(cmd->name));
        auto r = run(*cmd, Json::object());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.failure().value, Json("tarefa interrompida"));
    }
    auto failed = run(fail_cmd, Json{{"text", "falhou aqui"}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().value, Json("falhou aqui")) << "errors travel as plain strings";
}

namespace {
std::mutex gate_mutex;
std::condition_variable gate_cv;
// Guarded by gate_mutex. It stays true once the test below has opened it, so a test that uses
// slow_cmd has to close it first.
bool gate_open = false;
Result<std::string> waits_for_gate() {
    std::unique_lock lock(gate_mutex);
    // The condition is checked under the lock before and after sleeping, so neither a gate opened
    // early nor a spurious wake-up does harm.
    gate_cv.wait(lock, [] { return gate_open; });
    return std::string("slow");
}
Result<std::string> quick() { return std::string("quick"); }
const Command slow_cmd = command<ExecClass::Blocking, &waits_for_gate>("slow");
const Command quick_cmd = command<ExecClass::Blocking, &quick>("quick");
}  // namespace

TEST(Dispatcher, AnswersInTheOrderCommandsFinishAndNeverHoldsTheCaller) {
    // Shared with the answers, which may come after a failed test has left.
    struct State {
        std::mutex m;
        std::vector<std::string> order;
        std::promise<void> both;
        std::atomic<int> left{2};
    };
    auto state = std::make_shared<State>();
    auto record = [state](Result<Json> r) {
        {
            std::lock_guard lock(state->m);
            state->order.push_back(r ? r->get<std::string>() : r.error());
        }
        // Counted down after the name has been stored, so whoever waits for both finds two
        // entries. The count reaches 0 once, which matters because setting a promise twice throws.
        if (--state->left == 0) state->both.set_value();
    };
    {
        std::lock_guard lock(gate_mutex);
        gate_open = false;
    }
    auto both = state->both.get_future();
    main::run_command(slow_cmd, Json::object(), record);  // returns at once although its body waits
    main::run_command(quick_cmd, Json::object(), record);
    // The quick call finishes first; only then is the slow one let go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool quick_answered = false;
    // Polls for the first answer with the gate still shut. If the quick call were stuck behind the
    // slow one, this would run out after ten seconds instead of hanging.
    while (!quick_answered && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(state->m);
            quick_answered = !state->order.empty();
        }
        if (!quick_answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(gate_mutex);
        // Opened whether or not the quick call has answered, because the slow body would otherwise
        // wait for ever and its thread would never end.
        gate_open = true;
    }
    gate_cv.notify_all();
    EXPECT_TRUE(quick_answered) << "the quick call waited behind the slow one";
    ASSERT_EQ(both.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a call was never answered";
    std::lock_guard lock(state->m);
    EXPECT_EQ(state->order, (std::vector<std::string>{"quick", "slow"}));
}

TEST(Dispatcher, RunsManyBlockingCallsAtOnceWithoutStarvingTheWorkers) {
    // More blocked bodies than workers: each gets a thread of its own, so all of them meet.
    constexpr int calls = 64;
    struct State {
        std::atomic<int> arrived{0};
        std::atomic<bool> released{false};
        std::promise<void> all_arrived;
        // Must be declared after all_arrived, because members are initialised in declaration order
        // and this one takes its future from that promise.
        std::shared_future<void> all{all_arrived.get_future().share()};
        std::atomic<int> answered{0};
        std::promise<void> done;
        void release() {
            // Both the last body and the test itself may call this. The exchange lets the first
            // caller through alone, as a second set_value would throw.
            if (!released.exchange(true)) all_arrived.set_value();
        }
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < calls; ++i) {
        main::run_blocking(
            [state]() -> Result<Json> {
                // The 64th body to arrive releases the others. With just 8 workers the count would
                // stop at 8 and the wait below would run out.
                if (++state->arrived == calls) state->release();
                state->all.wait();
                return Json(1);
            },
            [state](Result<Json>) {
                if (++state->answered == calls) state->done.set_value();
            });
    }
    bool met = state->all.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    state->release();  // lets the bodies go even when they never all met, so that every call ends
    // Judged after the release, but with the result taken before it, so letting the bodies go
    // cannot hide that they never met.
    EXPECT_TRUE(met) << state->arrived.load() << " of " << calls << " bodies ran at once";
    EXPECT_EQ(state->done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << state->answered.load() << " of " << calls << " calls answered";
}
