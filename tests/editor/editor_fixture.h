#pragma once

#include "editor/editor.h"
#include "ops/ops.h"
#include "support/fake_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zrt::testing {

// The answer, or the failure as "failed: <text>" (so that a comparison shows why).
inline std::string outcome(const Result<std::string>& r) { return r ? *r : "failed: " + r.error(); }
inline Json outcome(const Result<Json>& r) { return r ? *r : Json("failed: " + r.error()); }

// The events an editor body sent, in order.
class EventLog {
public:
    editor::EventSink sink() {
        return [this](std::string_view name, Json payload) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::string(name), std::move(payload));
        };
    }
    std::vector<Json> payloads(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        std::vector<Json> out;
        for (const auto& [n, p] : m_events)
            if (n == name) out.push_back(p);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

// A data folder, a home and a machine root of their own, models in `<root>/models`, and no
// engine package unless a test installs the fake one.
class EditorTest : public ::testing::Test {
protected:
    EditorTest() { ops::set_host_root_for_tests(root / "mac"); }
    ~EditorTest() override {
        ops::set_host_root_for_tests({});
        editor::editor_jobs().cancel_flag() = false;
    }

    // The fake engine as `edrender` in a package named by ZRT_EDITOR_PAYLOAD.
    FakeToolPackage& install_engine() {
        m_engine = std::make_unique<FakeToolPackage>(root / "package", "edrender", "ZRT_EDITOR_PAYLOAD");
        return *m_engine;
    }
    void add_model(const std::string& file) { write_text(root / "models" / file, "model"); }
    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path davinci_script() const {
        return home() / "Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Edit/"
                        "Editor - Montar no DaVinci.lua";
    }
    // An After Effects version with its preferences folder, as the host search finds it.
    std::filesystem::path add_after_effects(const std::string& year, const std::string& version) {
        std::string name = "Adobe After Effects " + year;
        std::filesystem::create_directories(root / "mac/Applications" / name / (name + ".app"));
        auto prefs = home() / "Library/Preferences/Adobe/After Effects" / version;
        std::filesystem::create_directories(prefs);
        return prefs / "Scripts/Editor - Montar no After.jsx";
    }

    TempDir root;
    ScopedEnv data_env{"ZRT_DATA_DIR", (root / "data").c_str()};
    ScopedEnv home_env{"HOME", (root / "home").c_str()};
    ScopedEnv models_env{"ZRT_EDITOR_MODELS", (root / "models").c_str()};
    ScopedEnv payload_env{"ZRT_EDITOR_PAYLOAD", nullptr};
    std::unique_ptr<FakeToolPackage> m_engine;
};

}  // namespace zrt::testing
