/*
 * Writes logs with chosen names, lines and ages and checks which lines come back as events. The
 * write time decides whether a log is read at all, its name and a worker tag give the source, and
 * the words of the line give the kind. Events are ordered by the time at the start of the line,
 * newest first, and cut to the limit after that.
 */
#include "live_fixture.h"
#include "support/answers.h"

#include <gmock/gmock.h>

#include <chrono>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

class RelayoEvents : public zrt::testing::LiveMachine {
protected:
    // A log written `age` ago.
    void log(const std::string& name, const std::string& text, std::chrono::seconds age = std::chrono::seconds(60)) {
        auto path = activity("logs") / name;
        write_text(path, text);
        // Set after the write, which would otherwise reset the time to now.
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }
    static std::vector<std::string> texts(const std::vector<RelayoEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.time + " " + e.source + " " + e.kind + " " + e.text);
        return out;
    }
};

}  // namespace

TEST_F(RelayoEvents, NoLogsFolderGivesNoEvents) {
    auto r = zrt::testing::call("recent_events");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, Json::array());
}

// The `frame exact` and DIAG lines give no event, nor do lines without a well-placed time. A
// warning word beats a good one ("Pronto mas lento"), and a tag like "[t7] " is cut only when a
// space follows it.
TEST_F(RelayoEvents, TurnsLogLinesIntoKindsAndSources) {
    log("ae-main.log",
        "14:03:22.481 [t7] Render falhou: timeout\r\n"
        "14:03:23.000 frame exact 120\n"
        "14:03:24.000 DIAG memória\n"
        "short line\n"
        "1403:25.000 no colon at byte 2\n"
        "14:03:26.000 Pronto mas lento\n"
        "14:03:27.000 AEGP loaded\n"
        "14:03:28.000 [t1]sem espaço depois\n"
        "14:03:29.000 ok\n"
        "14:03:30.000 Error: Not Found\n");
    // The `ofx-` prefix decides before the worker tag, so this is DaVinci Resolve although it
    // names a worker. The prefix is case-sensitive: OFX-other.log counts as After Effects.
    log("ofx-renderer.log", "14:03:22.900 [worker 2] pronto\n");
    log("ae-helper.log", "14:03:22.950 [worker 1] CRASH no render\n");
    log("OFX-other.log", "14:03:22.990 sem resposta do AE\n");
    log("notes.txt", "14:03:22.999 Render falhou\n");
    log("ae-old.log", "23:59:59.999 falhou\n", std::chrono::hours(48));
    auto events = collect_recent_events(40);
    // Four events share the shown second 14:03:22; the milliseconds still order them, .990 before
    // .950, .900 and .481.
    EXPECT_EQ(texts(events), (std::vector<std::string>{
                                 "14:03:30 After Effects err Error: Not Found",
                                 "14:03:29 After Effects info ok",
                                 "14:03:28 After Effects info [t1]sem espaço depois",
                                 "14:03:27 After Effects ok AEGP loaded",
                                 "14:03:26 After Effects warn Pronto mas lento",
                                 "14:03:22 After Effects warn sem resposta do AE",
                                 "14:03:22 Render em segundo plano err [worker 1] CRASH no render",
                                 "14:03:22 DaVinci Resolve ok [worker 2] pronto",
                                 "14:03:22 After Effects err Render falhou: timeout",
                             }));
    EXPECT_EQ(Json(events.back()).dump(),
              R"({"time":"14:03:22","source":"After Effects","text":"Render falhou: timeout","kind":"err"})");
}

TEST_F(RelayoEvents, ReadsOnlyTheSixNewestLogsOfTheLastDay) {
    // Ages run from 80 minutes for ae-0 to 10 minutes for ae-7, so the six newest are 2 to 7.
    for (int i = 0; i < 8; ++i)
        log("ae-" + std::to_string(i) + ".log", "10:00:0" + std::to_string(i) + ".000 linha " + std::to_string(i) + "\n",
            std::chrono::minutes(10 * (8 - i)));
    auto events = collect_recent_events(40);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front().text, "linha 7");
    EXPECT_EQ(events.back().text, "linha 2");

    fs::remove_all(activity("logs"));
    log("ae-new.log", "10:00:00.000 linha\n", std::chrono::hours(48));
    EXPECT_TRUE(collect_recent_events(40).empty()) << "the newest log is two days old";
}

TEST_F(RelayoEvents, KeepsTheLimitWithTheGreatestKeys) {
    std::string text;
    // Line i is stamped i seconds after 10:00, so the last is 10:01:39. A limit of 40 leaves 60 to
    // 99, though 0 to 39 come first in the file.
    for (int i = 0; i < 100; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "10:%02d:%02d.000 evento %d\n", i / 60, i % 60, i);
        text += line;
    }
    log("ae-x.log", text);
    auto events = collect_recent_events(40);
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events.front().text, "evento 99");
    EXPECT_EQ(events.back().text, "evento 60");
}
