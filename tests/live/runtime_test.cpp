/*
 * Feeds read_relayo_runtime a made-up process list with instance and status files, and checks the
 * summary it builds. The process list decides which files count: one whose pid is not running is
 * ignored. Instance files give the service state and the worker count; status files give frames,
 * connections, idle cache and the last error.
 */
#include "live_fixture.h"
#include "support/answers.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

class RelayoRuntimeTest : public zrt::testing::LiveMachine {
protected:
    void write_status(const std::string& name, const std::string& text) { write_text(activity("status") / name, text); }
};

}  // namespace

TEST_F(RelayoRuntimeTest, ReadsHostsInstancesAndStatusFilesOfLiveProcesses) {
    EXPECT_EQ(Json(read_relayo_runtime()).dump(),
              R"({"ae_running":false,"resolve_running":false,"ae_service":"inativo","davinci_connected":false,)"
              R"("workers":0,"frames_served":0,"idle_cache":"","last_error":""})");

    set_processes({{812, "after effects"}, {813, "after effects render engine"}, {900, "resolve"}, {901, "x"}, {902, "y"}});
    write_instance("main.txt", "pid = 812\nrole=main\n");
    write_instance("worker.txt", "pid=901\nrole= worker \r\n");
    write_instance("stale.txt", "pid=4444\n");
    write_instance("stale-worker.txt", "pid=4445\nrole=worker\n");
    write_status("a.txt", "pid=812\nframes_served=100\ndavinci_connections=0\nidle_cache=1.2 GB\n");
    write_status("b.txt", "pid=900\nframes_served=250\ndavinci_connections=2\n");
    write_status("c.txt", "pid=4444\nframes_served=1000\ndavinci_connections=5\nlast_error=velho\nlast_error_ms_ago=1\n");
    // a.txt and b.txt count: 100 + 250 = 350 frames, and the 2 connections of b.txt are enough for
    // connected. Worker 901 is counted once its role is trimmed; 4445 is not running, so workers
    // is 1.
    auto r = read_relayo_runtime();
    EXPECT_TRUE(r.ae_running) << "only the exact name counts; the render engine alone would not";
    EXPECT_TRUE(r.resolve_running);
    EXPECT_EQ(r.ae_service, "ativo");
    EXPECT_EQ(r.workers, 1u);
    EXPECT_EQ(r.frames_served, 350u);
    EXPECT_TRUE(r.davinci_connected);
    EXPECT_EQ(r.idle_cache, "1.2 GB");
    EXPECT_EQ(r.last_error, "") << "a file whose pid is not running is ignored";

    // main.txt is still there, but its pid 812 has gone, so the service turns inactive.
    set_processes({{900, "resolve"}, {813, "after effects render engine"}});
    r = read_relayo_runtime();
    EXPECT_FALSE(r.ae_running);
    EXPECT_TRUE(r.resolve_running);
    EXPECT_EQ(r.ae_service, "inativo");
}

// The age must be a number from 0 to below 60000 ms; a negative, missing or unreadable age hides
// the error. Each pass rewrites the same s.txt, so no earlier case is left over.
TEST_F(RelayoRuntimeTest, ShowsOnlyAnErrorOfTheLastMinute) {
    set_processes({{50, "resolve"}});
    const struct {
        const char* age;
        bool shown;
    } cases[] = {{"59999.5", true}, {"60000", false}, {"-3", false}, {nullptr, false}, {"abc", false}, {"0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age ? c.age : "missing");
        std::string text = "pid=50\nlast_error=Render falhou\n";
        if (c.age) text += std::string("last_error_ms_ago=") + c.age + "\n";
        write_status("s.txt", text);
        EXPECT_EQ(read_relayo_runtime().last_error, c.shown ? "Render falhou" : "");
    }
}

TEST_F(RelayoRuntimeTest, TheTestBuildReadsItsProcessListFromTheEnvironment) {
    // Clears the lister set for tests, so that the list comes from the file named in the
    // environment.
    platform::set_process_lister_for_tests({});
    write_text(dir("ps.txt"), "  812 /Applications/Adobe After Effects 2025/Adobe After Effects 2025.app/Contents/MacOS/After Effects\n"
                              "77 /Applications/DaVinci Resolve/DaVinci Resolve.app/Contents/MacOS/Resolve\n");
    zrt::testing::ScopedEnv ps("ZRT_TEST_PROCESSES", dir("ps.txt").c_str());
    // Without a role the instance still makes the service active.
    write_instance("main.txt", "pid=812\n");
    auto r = zrt::testing::call("get_runtime");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["ae_running"], true);
    EXPECT_EQ((*r)["resolve_running"], true);
    EXPECT_EQ((*r)["ae_service"], "ativo");
    EXPECT_EQ(ops::running_hosts_message(), "Feche After Effects e DaVinci Resolve antes de continuar (os plugins ficam em uso).");
}
