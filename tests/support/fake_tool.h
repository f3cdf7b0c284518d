#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zrt::testing {

// A tool's package folder holding the fake executable (tests/support/fake_tool.cpp) under the
// tool's executable name, named to the program by the tool's payload variable.
class FakeToolPackage {
public:
    FakeToolPackage(std::filesystem::path folder, const std::string& helper, const std::string& payload_env)
        : m_folder(std::move(folder)), m_env(payload_env.c_str(), m_folder.c_str()) {
        std::filesystem::create_directories(m_folder);
        std::filesystem::create_symlink(ZRT_FAKE_TOOL_PATH, m_folder / helper);
    }

    const std::filesystem::path& folder() const { return m_folder; }

    // What the fake does per subcommand (see fake_tool.cpp).
    void play(const nlohmann::json& scenario) const { write_text(m_folder / "fake_tool.json", scenario.dump()); }

    // The argument lists of every run so far, in order.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::string log = read_text(m_folder / "args.log");
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            out.push_back(nlohmann::json::parse(log.substr(at, end - at)).get<std::vector<std::string>>());
            at = end + 1;
        }
        return out;
    }

    // Creates the file a `wait_for` step waits on.
    void release(const std::string& name) const { write_text(m_folder / name, ""); }

    // Waits (10 s at most) for the file a `touch` step creates; false when it never came.
    bool reached(const std::string& name) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(m_folder / name)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::filesystem::path m_folder;
    ScopedEnv m_env;
};

}  // namespace zrt::testing
