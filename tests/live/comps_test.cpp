/*
 * Checks how the main After Effects instance is chosen from the files in the instances folder, and
 * how its reply is turned into a list of compositions. The instance tests write those files by
 * hand and replace the process check, so no real process is needed. The list tests start a fake
 * peer and go through the command, apart from one that feeds a reply straight to the parser to try
 * an extreme count.
 */
#include "live/internal.h"
#include "live_fixture.h"
#include "support/answers.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::live;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class RelayoInstances : public zrt::testing::LiveMachine {
protected:
    // Processes 1000 to 1999 are alive; 1500 to 1599 belong to another user.
    RelayoInstances() {
        // The probe answers with an errno value: 0 for a live process, EPERM for one that exists
        // but may not be signalled, ESRCH for none. The narrower range has to be tested first,
        // since it lies inside the live one.
        set_process_probe_for_tests([](pid_t pid) {
            if (pid >= 1500 && pid < 1600) return EPERM;
            return pid >= 1000 && pid < 2000 ? 0 : ESRCH;
        });
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        // Directory order is unspecified and is deliberately left unsorted: the test has to see
        // the same order as the code that picks the last entry.
        for (const auto& e : fs::directory_iterator(activity("instances"))) names.push_back(e.path().filename().string());
        return names;
    }
};

}  // namespace

TEST_F(RelayoInstances, TheLastLiveInteractiveInstanceInTheListingIsTheMain) {
    EXPECT_EQ(find_main_ae_instance().error(), std::string(no_ae_text));
    write_instance("a.txt", "pid=1001\nproject_name=Primeiro.aep\n");
    write_instance("b.txt", "pid=1002\nproject_name=Segundo%0A.aep\n");
    // Which file comes last depends on the file system, so the expected instance is worked out
    // from the actual listing.
    auto names = listing();
    auto r = find_main_ae_instance();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->pid, names.back() == "a.txt" ? 1001u : 1002u);
    // The %0A in the file is decoded to a line break inside the project name.
    EXPECT_EQ(r->project_name, names.back() == "a.txt" ? "Primeiro.aep" : "Segundo\n.aep");
}

TEST_F(RelayoInstances, SkipsWorkersBadPidsAndDeadProcessesButNotAnotherUsersProcess) {
    // 4294968296 is 2^32 + 1000, so cutting it to 32 bits would give the live pid 1000; it must be
    // refused instead. A lone plus is no number, but +1004 is read as 1004. EPERM proves that the
    // process exists, so another user's instance is still chosen. A file without a role counts as
    // a main instance.
    const struct {
        const char* what;
        const char* file;
        bool chosen;
    } cases[] = {
        {"a worker", "pid=1003\nrole=worker\n", false},
        {"pid 0", "pid=0\n", false},
        {"pid + alone", "pid=+\n", false},
        {"no pid", "project_name=x\n", false},
        {"a pid beyond 32 bits", "pid=4294968296\n", false},
        {"a dead process", "pid=2500\n", false},
        {"another user's process (EPERM)", "pid=1501\nproject_name=Outro.aep\n", true},
        {"a leading plus", "pid=+1004\nrole=main\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the case's file as the only candidate, so the result depends on it alone.
        fs::remove_all(activity("instances"));
        write_instance("x.txt", c.file);
        auto r = find_main_ae_instance();
        EXPECT_EQ(r.ok(), c.chosen) << (r ? "" : r.error());
    }
}

class RelayoComps : public zrt::testing::LiveMachine {};

TEST_F(RelayoComps, ListsTheOpenProjectsCompsSortedByLowerCaseName) {
    // Numbers arrive as text. Fractions are cut toward zero (12.9 to 12, -3.7 to -3), 1e30 is held
    // at the largest 64-bit value, and missing, unreadable or nan fields become 0. Alpha and alpha
    // are equal in lower case and keep the reply's order; Ébano comes last because its first UTF-8
    // byte is above any ASCII letter.
    auto peer = start_peer({{"project", "Filme.aep"},
                            {"list", {{"ok", "1"}, {"comps", "4"},
                                      {"c0.id", "12.9"}, {"c0.name", "beta"}, {"c0.width", "abc"}, {"c0.height", "1080"},
                                      {"c0.fps", "29.97"}, {"c0.frames", "300"},
                                      {"c1.id", "-3.7"}, {"c1.name", "Alpha"}, {"c1.fps", "x"},
                                      {"c2.id", "1e30"}, {"c2.name", "alpha"}, {"c2.frames", "nan"},
                                      {"c3.name", "Ébano"}}}});
    auto r = zrt::testing::call("list_comps");
    ASSERT_TRUE(r.ok()) << r.error();
    // Comparing the dumped text also fixes the order of the keys and the form of numbers, such as
    // 0.0 for fps.
    EXPECT_EQ(r->dump(),
              R"({"project":"Filme.aep","comps":[)"
              R"({"id":-3,"name":"Alpha","width":0,"height":0,"fps":0.0,"frames":0},)"
              R"({"id":9223372036854775807,"name":"alpha","width":0,"height":0,"fps":0.0,"frames":0},)"
              R"({"id":12,"name":"beta","width":0,"height":1080,"fps":29.97,"frames":300},)"
              R"({"id":0,"name":"Ébano","width":0,"height":0,"fps":0.0,"frames":0}]})");
}

TEST_F(RelayoComps, RefusalsAndEmptyLists) {
    // Only ok=1 is success, so "true" is refused even with a count beside it. An error that is
    // present but empty stays empty; the general text appears only when the key is missing. No
    // value in the last column means success with an empty list.
    const struct {
        const char* what;
        json list;
        std::optional<std::string> error;
    } cases[] = {
        {"ok without comps", {{"ok", "1"}}, std::nullopt},
        {"ok=0 with an empty error", {{"ok", "0"}, {"error", ""}}, ""},
        {"ok=0 with an error", {{"ok", "0"}, {"error", "projeto fechado"}}, "projeto fechado"},
        {"ok=0 without error", {{"ok", "0"}}, "o After Effects recusou o pedido"},
        {"ok=true", {{"ok", "true"}, {"comps", "1"}}, "o After Effects recusou o pedido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(activity("instances"));
        fs::create_directories(activity("instances"));
        auto peer = start_peer({{"list", c.list}});
        auto r = zrt::testing::call("list_comps");
        if (c.error) {
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ((*r)["comps"], json::array());
        }
    }
}

TEST(RelayoCompsReply, AHugeCountIsBoundByTheEntriesTheReplyHolds) {
    // The count is 2^64 - 1, and a loop or allocation of that size would never finish. It is cut
    // to the number of keys in the reply, here 3, although only c0 has data.
    KvMap reply{{"ok", "1"}, {"comps", "18446744073709551615"}, {"c0.name", "Única"}};
    auto comps = comps_from_reply(reply);
    EXPECT_EQ(comps.size(), reply.size());
    EXPECT_EQ(comps[0].name, "Única");
    // Two is below the four keys of this reply, so the limit leaves it alone.
    EXPECT_EQ(comps_from_reply({{"comps", "2"}, {"c0.name", "a"}, {"c1.name", "b"}, {"x", "y"}}).size(), 2u)
        << "a count within the reply is kept";
}
