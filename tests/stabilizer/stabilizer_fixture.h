/*
 * Gives the stabilizer tests their common ground: a private data folder, a scripted szrender and a
 * record of the events sent to the page. Suites use the fixture through an alias, which gives them
 * their own name in the test report. The event sink and the cancel flag belong to the whole
 * process, so the constructor sets both up for each test and the destructor removes the sink.
 */
#pragma once

#include "base/guarded.h"
#include "services/events.h"
#include "stabilizer/stabilizer.h"
#include "support/answers.h"
#include "support/fake_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zrt::testing {

using Events = std::vector<std::pair<std::string, Json>>;

// A temporary data folder, a fake `szrender` package and a recorder of every event.
class Stabilizer : public ::testing::Test {
protected:
    Stabilizer() {
        // The sink holds its own share of the list, not the fixture, and takes the lock because
        // events may come from worker threads.
        services::set_event_sink([events = m_events](std::string name, Json payload) {
            events->with_lock([&](auto& list) { list.emplace_back(std::move(name), std::move(payload)); });
        });
        // A cancel leaves the flag set, and the next test must not inherit it.
        stabilizer::stabilizer_jobs().cancel_flag() = false;
    }
    ~Stabilizer() override { services::set_event_sink({}); }

    const FakeToolPackage& szrender() const { return m_szrender; }
    std::filesystem::path data() const { return m_temp.path() / "data"; }
    std::filesystem::path work() const { return data() / "Stabilizer/work"; }
    std::filesystem::path temp(const std::string& name) const { return m_temp / name; }

    // Returns a copy made under the lock, so callers can walk it while events still arrive.
    Events events() const {
        return m_events->with_lock([](const auto& list) { return list; });
    }
    // The events of one name, their payloads in order.
    std::vector<Json> events_named(const std::string& name) const {
        std::vector<Json> out;
        for (auto& [n, payload] : events())
            if (n == name) out.push_back(payload);
        return out;
    }
    void forget_events() {
        m_events->with_lock([](auto& list) { list.clear(); });
    }

private:
    // Must stay the first member: the two below build their paths from it, and it has to outlive
    // them.
    TempDir m_temp;
    ScopedEnv m_data{"ZRT_DATA_DIR", (m_temp.path() / "data").c_str()};
    FakeToolPackage m_szrender{m_temp / "pkg-stabilizer", "szrender", "ZRT_STABILIZER_PAYLOAD"};
    std::shared_ptr<Guarded<Events>> m_events = std::make_shared<Guarded<Events>>();
};

// Appends one by one so that a single step still gives an array, which a bare braced list could
// turn into an object.
inline Json steps(std::initializer_list<Json> list) {
    Json out = Json::array();
    for (const auto& step : list) out.push_back(step);
    return out;
}

inline Json render_args(const std::string& params = "{}", const std::string& out = "/renders/o.mov") {
    return {{"path", "/clips/a.mov"}, {"from", 0}, {"to", 100}, {"params", params}, {"out", out}};
}

inline Json plan_args(const std::string& params = "{}", std::int64_t from = 0, std::int64_t to = 100) {
    return {{"path", "/clips/a.mov"}, {"from", from}, {"to", to}, {"params", params}};
}

}  // namespace zrt::testing
