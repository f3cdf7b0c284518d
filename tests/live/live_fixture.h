#pragma once

#include "live/live.h"
#include "ops/host_fixture.h"
#include "support/fake_ae_peer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace zrt::testing {

// A machine of its own (HostMachine) with Relayo's activity folder under its home, and fake
// After Effects peers that announce themselves there.
class LiveMachine : public HostMachine {
protected:
    LiveMachine() { std::filesystem::create_directories(activity("instances")); }
    ~LiveMachine() override {
        live::set_process_probe_for_tests({});
        live::set_ae_wait_for_tests(std::nullopt);
    }

    std::filesystem::path activity(const std::string& rel = {}) const {
        auto dir = home("Library/Application Support/Halvenor/Relayo");
        return rel.empty() ? dir : dir / rel;
    }

    // A peer listening in the socket folder and announced in the instances folder.
    std::unique_ptr<FakeAePeer> start_peer(nlohmann::json script, bool as_nobody = false) {
        script["socket_dir"] = live::socket_dir();
        if (!script.contains("instance_dir")) script["instance_dir"] = activity("instances").string();
        return std::make_unique<FakeAePeer>(dir("work"), std::move(script), as_nobody);
    }

    void write_instance(const std::string& name, const std::string& text) { write_text(activity("instances") / name, text); }

    // Makes every process listed here run, with these pids (names as ps would print them).
    void set_processes(std::vector<platform::ProcessInfo> processes) {
        platform::set_process_lister_for_tests([processes] { return processes; });
    }

private:
    bool m_work = std::filesystem::create_directories(dir("work"));
};

}  // namespace zrt::testing
