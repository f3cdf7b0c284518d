#include "main/dispatch.h"
#include "main/runtime.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

using namespace zrt;
using zrt::testing::call;
using zrt::testing::rejection_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CommandTable, HoldsEveryCommandOnceWithItsClass) {
    std::set<std::string_view> names;
    int by_class[3] = {0, 0, 0};
    const std::regex snake("^[a-z][a-z0-9]*(_[a-z0-9]+)*$");
    for (const auto& cmd : command_table()) {
        SCOPED_TRACE(std::string(cmd.name));
        EXPECT_TRUE(names.insert(cmd.name).second) << "duplicate";
        EXPECT_TRUE(std::regex_match(std::string(cmd.name), snake));
        EXPECT_EQ(find_command(cmd.name), &cmd);
        ++by_class[static_cast<int>(cmd.exec_class)];
    }
    EXPECT_EQ(names.size(), 135u);
    EXPECT_EQ(by_class[static_cast<int>(ExecClass::Immediate)], 8);
    EXPECT_EQ(by_class[static_cast<int>(ExecClass::Runtime)], 10);
    EXPECT_EQ(by_class[static_cast<int>(ExecClass::Blocking)], 117);
}

TEST(CommandTable, DeclaresTheKeysAndOptionalKeysOfTheCatalogue) {
    const struct { const char* name; std::vector<std::string_view> keys; std::vector<bool> optional; } cases[] = {
        {"dm_preview", {"a", "b", "params", "sets", "frame", "overlap", "maxw"}, {false, true, false, false, false, false, false}},
        {"dm_render", {"a", "b", "params", "sets", "out", "format", "overlap"}, {false, true, false, false, false, false, false}},
        {"lm_rest", {"method", "path", "body", "prefer"}, {false, false, true, true}},
        {"lm_storage", {"op", "path", "data", "contentType"}, {false, false, true, true}},
        {"ed_edit", {"name", "files", "profile", "target", "goal", "whisper", "llm", "cpu"}, {}},
        {"community_save_review", {"product", "rating", "title", "body", "name"}, {}},
        {"open_link", {"which"}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Command* cmd = find_command(c.name);
        ASSERT_NE(cmd, nullptr);
        auto keys = cmd->declared_keys();
        EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()), c.keys);
        for (size_t i = 0; i < c.optional.size(); ++i) EXPECT_EQ(cmd->optional[i], c.optional[i]) << c.keys[i];
    }
}

TEST(Dispatcher, RejectsNamesOutsideTheTableQuotingThemAsCalled) {
    for (const char* name : {"nope", "DM_CANCEL", "Dm_cancel", "dm_", "dm_cancel "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rejection_of(name), std::string("Command ") + name + " not found");
    }
}

TEST(Dispatcher, RejectsTheFirstBadKeyWithItsKeyAndReason) {
    zrt::testing::TempDir home;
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

TEST(Dispatcher, CommandsOfLaterVersionsAnswerThatTheyAreNotAvailable) {
    EXPECT_EQ(rejection_of("zc_specs"), "comando ainda não disponível nesta versão");
    EXPECT_EQ(rejection_of("get_state"), "comando ainda não disponível nesta versão");
    EXPECT_EQ(rejection_of("lm_rest", Json{{"method", "GET"}, {"path", "x"}}), "comando ainda não disponível nesta versão");
}

namespace {

struct Point {
    int x = 0;
    std::string label;
};
template <class J>
void to_json(J& j, const Point& p) {
    j = J{{"x", p.x}, {"label", p.label}};
}
template <class J>
void from_json(const J& j, Point& p) {
    j.at("x").get_to(p.x);
    j.at("label").get_to(p.label);
}

Result<Point> echo_point(Point p, std::optional<std::string> suffix) {
    if (suffix) p.label += *suffix;
    return p;
}
Result<std::vector<std::string>> echo_list(std::vector<std::string> items, int64_t repeat, double scale, bool flag) {
    std::vector<std::string> out;
    for (int64_t i = 0; i < repeat; ++i)
        for (auto& s : items) out.push_back(s + (flag ? "!" : "") + std::to_string(static_cast<int>(scale)));
    return out;
}
Result<Json> throws_body() { throw std::runtime_error("boom"); }
Result<void> fails_body(std::string text) { return fail(text); }

const Command point_cmd = command<ExecClass::Blocking, &echo_point>("echo_point", "point", "suffix");
const Command list_cmd = command<ExecClass::Runtime, &echo_list>("echo_list", "items", "repeat", "scale", "flag");
const Command throw_cmd = command<ExecClass::Blocking, &throws_body>("throws");
const Command throw_now_cmd = command<ExecClass::Immediate, &throws_body>("throws_now");
const Command fail_cmd = command<ExecClass::Blocking, &fails_body>("fails", "text");

Result<Json> run(const Command& cmd, const Json& args) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    run_command(cmd, args, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    return future.get();
}

}  // namespace

TEST(Dispatcher, DecodesArgumentsByTypeAndAnswersRecordsInFieldOrder) {
    auto r = run(point_cmd, Json::parse(R"({"suffix": "!", "point": {"label": "a", "x": 3}})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"x":3,"label":"a!"})");

    auto without_optional = run(point_cmd, Json::parse(R"({"point": {"label": "a", "x": 3}, "suffix": null})"));
    ASSERT_TRUE(without_optional.ok());
    EXPECT_EQ((*without_optional)["label"], "a");

    auto list = run(list_cmd, Json::parse(R"({"items": ["a", "b"], "repeat": 2, "scale": 3, "flag": true})"));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->dump(), R"(["a!3","b!3","a!3","b!3"])");
}

TEST(Dispatcher, ReportsTheDecoderReasonForEachWrongType) {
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
bool gate_open = false;
Result<std::string> waits_for_gate() {
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [] { return gate_open; });
    return std::string("slow");
}
Result<std::string> quick() { return std::string("quick"); }
const Command slow_cmd = command<ExecClass::Blocking, &waits_for_gate>("slow");
const Command quick_cmd = command<ExecClass::Blocking, &quick>("quick");
}  // namespace

TEST(Dispatcher, AnswersInTheOrderCommandsFinishAndNeverHoldsTheCaller) {
    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> both;
    std::atomic<int> left{2};
    auto record = [&](Result<Json> r) {
        {
            std::lock_guard lock(m);
            order.push_back(r->get<std::string>());
        }
        if (--left == 0) both.set_value();
    };
    run_command(slow_cmd, Json::object(), record);  // returns at once although its body waits
    run_command(quick_cmd, Json::object(), record);
    // The quick call finishes first; only then is the slow one let go.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(m);
            if (!order.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard lock(gate_mutex);
        gate_open = true;
    }
    gate_cv.notify_all();
    both.get_future().wait();
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST(Dispatcher, RunsManyBlockingCallsAtOnceWithoutStarvingTheWorkers) {
    // More blocked bodies than workers: each gets a thread of its own, so all of them meet.
    constexpr int calls = 64;
    std::atomic<int> arrived{0};
    std::promise<void> all_arrived;
    auto all = all_arrived.get_future().share();
    std::atomic<int> answered{0};
    std::promise<void> done;
    for (int i = 0; i < calls; ++i) {
        runtime::run_blocking(
            [&]() -> Result<Json> {
                if (++arrived == calls) all_arrived.set_value();
                all.wait();
                return Json(1);
            },
            [&](Result<Json>) {
                if (++answered == calls) done.set_value();
            });
    }
    done.get_future().wait();
    EXPECT_EQ(answered.load(), calls);
}
