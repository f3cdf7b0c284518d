#pragma once

#include "ops/ops.h"
#include "platform/elevator.h"
#include "platform/process_list.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zrt::testing {

// A machine of its own under a temporary folder: system folders, home, temp and data folders,
// no host running, and the elevator running the built program without privilege.
class HostMachine : public ::testing::Test {
protected:
    // The usual umask whatever the caller's: the elevated side refuses a job file others may write.
    HostMachine()
        : m_umask(::umask(022)),
          m_home("HOME", (m_dir / "home").c_str()),
          m_tmp("TMPDIR", (m_dir / "tmp").c_str()),
          m_data("ZRT_DATA_DIR", (m_dir / "data").c_str()) {
        std::filesystem::create_directories(m_dir / "root");
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "tmp");
        ops::set_host_root_for_tests(m_dir / "root");
        platform::set_process_lister_for_tests([this] { return m_processes; });
        use_launcher("/usr/bin/env");
    }
    ~HostMachine() override {
        ops::set_host_root_for_tests({});
        platform::set_process_lister_for_tests({});
        platform::set_elevator_for_tests({}, {});
        ::umask(m_umask);
    }

    std::filesystem::path root(const std::string& rel = {}) const { return rel.empty() ? m_dir / "root" : m_dir / "root" / rel; }
    std::filesystem::path home(const std::string& rel = {}) const { return rel.empty() ? m_dir / "home" : m_dir / "home" / rel; }
    std::filesystem::path dir(const std::string& rel) const { return m_dir / rel; }
    std::filesystem::path tmp() const { return m_dir / "tmp"; }

    // Runs `launcher <zyrntools> --elevated-op <job>` in place of pkexec.
    void use_launcher(const std::filesystem::path& launcher) {
        platform::set_elevator_for_tests(launcher, binary_dir() / "zyrntools");
    }
    // A launcher script standing in for pkexec, e.g. one that exits as a dismissed prompt does.
    std::filesystem::path script(const std::string& name, const std::string& body) {
        auto path = m_dir / name;
        write_text(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // An After Effects installation `Adobe After Effects <year>` with its application.
    std::filesystem::path add_after_effects(const std::string& folder) {
        auto dir = root("Applications") / folder;
        std::filesystem::create_directories(dir / (folder + ".app"));
        return dir;
    }
    std::filesystem::path add_resolve(const std::string& plist = {}) {
        auto app = root("Applications/DaVinci Resolve/DaVinci Resolve.app");
        std::filesystem::create_directories(app);
        if (!plist.empty()) write_text(app / "Contents/Info.plist", plist);
        return app;
    }
    void set_running(std::vector<std::string> names) {
        m_processes.clear();
        for (auto& n : names) m_processes.push_back({100, std::move(n)});
    }

private:
    mode_t m_umask;
    TempDir m_dir;
    ScopedEnv m_home, m_tmp, m_data;
    std::vector<platform::ProcessInfo> m_processes;
};

}  // namespace zrt::testing
