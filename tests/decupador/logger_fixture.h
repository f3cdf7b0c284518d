/*
 * Gives each test its own data folder, a scripted analyzer package and a record of the events sent
 * while it runs. The constructor installs an event sink that appends to a locked list, and the
 * destructor removes it. analyze() clears that list, runs dc_analyze to its end and filters out
 * the dc-clip payloads. Tests that must act during a run start the call themselves and use
 * running() to wait for the analyzer's marker files.
 */
#pragma once

#include "decupador/decupador.h"
#include "services/events.h"
#include "base/guarded.h"
#include "support/answers.h"
#include "support/fake_analyzer.h"
#include "support/fake_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zrt::testing {

// A temporary data folder, the fake analyzer as the Decupador package and a recorder of every event.
class Logger : public ::testing::Test {
protected:
    Logger() {
        // The lambda holds its own share of the list, so a copy of the sink never refers to a
        // destroyed one. Events may come from worker threads, hence the lock.
        services::set_event_sink([events = m_events](std::string name, Json payload) {
            events->with_lock([&](auto& list) { list.emplace_back(std::move(name), std::move(payload)); });
        });
    }
    // Without this, later events would still be recorded in this test's list.
    ~Logger() override { services::set_event_sink({}); }

    const FakeToolPackage& analyzer() const { return m_analyzer; }
    std::filesystem::path analyzer_file() const { return m_analyzer.folder() / "dcanalyze"; }
    // Lies under the folder that ZRT_DATA_DIR names, so no test touches a user's real cache.
    std::filesystem::path cache() const { return m_temp.path() / "data" / "Decupador" / "cache"; }
    std::filesystem::path temp(const std::string& name) const { return m_temp / name; }

    // A clip file with some bytes in it.
    std::string clip(const std::string& name, const std::string& bytes = "clip bytes") const {
        // Reusing a name rewrites the file and renews its modification time, which can change the
        // clip's key.
        auto path = m_temp / "clips" / name;
        write_text(path, bytes);
        return path.string();
    }

    std::vector<std::pair<std::string, Json>> events() const {
        // Returns a copy taken under the lock, so a test can walk it while workers are still
        // sending.
        return m_events->with_lock([](const auto& list) { return list; });
    }
    std::vector<Json> events_named(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& [n, payload] : events())
            if (n == name) out.push_back(payload);
        return out;
    }
    void forget_events() const { m_events->with_lock([](auto& list) { list.clear(); }); }

    // dc_analyze to its answer; the `dc-clip` payloads it sent, in order.
    std::vector<Json> analyze(const std::vector<std::string>& paths, std::int64_t every = 6, std::int64_t jobs = 2) const {
        // Events of an earlier call would otherwise be mixed into this result.
        forget_events();
        auto answer = call("dc_analyze", {{"paths", paths}, {"every", every}, {"jobs", jobs}});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_TRUE(answer.ok()) << answer.error();
        if (answer) {
            EXPECT_EQ(*answer, Json(nullptr));
        }
        auto all = events();
        EXPECT_FALSE(all.empty());
        if (!all.empty()) {
            EXPECT_EQ(all.back().first, "dc-finished") << "dc-finished comes last";
        }
        return events_named("dc-clip");
    }

    // Waits (10 s at most) until `count` files whose names begin with `prefix` are in the package.
    bool running(const std::string& prefix, size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Satisfied by count or more; a test that needs the exact number calls started()
        // afterwards.
        while (started(prefix) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    size_t started(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_analyzer.folder()))
            if (entry.path().filename().string().starts_with(prefix)) ++n;
        return n;
    }

private:
    // Has to stay first: the members below build their paths from it, and reverse destruction lets
    // it outlive them.
    TempDir m_temp;
    ScopedEnv m_data{"ZRT_DATA_DIR", (m_temp.path() / "data").c_str()};
    FakeToolPackage m_analyzer{m_temp / "pkg-decupador", "dcanalyze", "ZRT_DECUPADOR_PAYLOAD"};
    std::shared_ptr<Guarded<std::vector<std::pair<std::string, Json>>>> m_events =
        std::make_shared<Guarded<std::vector<std::pair<std::string, Json>>>>();
};

}  // namespace zrt::testing
