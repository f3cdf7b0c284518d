/*
 * Gives the tool tests an isolated environment: environment variables point the data folder and
 * the four tool packages into one temporary directory, and an event sink records what the commands
 * emit. Tests script a package through its accessor, call a command, then read events() or the
 * files under data().
 */
#pragma once

#include "fxkit/fxkit.h"
#include "services/events.h"
#include "base/guarded.h"
#include "support/answers.h"
#include "support/fake_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zrt::testing {

// A temporary data folder, a fake package for each effect tool and a recorder of every event.
class Studio : public ::testing::Test {
protected:
    Studio() {
        // The sink holds its own shared reference to the list, so a call still in progress on
        // another thread never touches a list that went away with the fixture.
        services::set_event_sink([events = m_events](std::string name, Json payload) {
            events->with_lock([&](auto& list) { list.emplace_back(std::move(name), std::move(payload)); });
        });
    }
    // Detaches the recorder, so events emitted later do not land in this test's list.
    ~Studio() override { services::set_event_sink({}); }

    const FakeToolPackage& camera() const { return m_camera; }
    const FakeToolPackage& shift() const { return m_shift; }
    const FakeToolPackage& blob() const { return m_blob; }
    const FakeToolPackage& datamosh() const { return m_datamosh; }
    std::filesystem::path data() const { return m_temp.path() / "data"; }
    std::filesystem::path temp(const std::string& name) const { return m_temp / name; }

    std::vector<std::pair<std::string, Json>> events() const {
        // Returns a copy taken under the lock, which the caller can compare while a render keeps
        // adding events.
        return m_events->with_lock([](const auto& list) { return list; });
    }

private:
    // Must stay the first member: the ones below build their paths from it, and as members are
    // destroyed in reverse order, the directory outlives them.
    TempDir m_temp;
    ScopedEnv m_data{"ZRT_DATA_DIR", (m_temp.path() / "data").c_str()};
    FakeToolPackage m_camera{m_temp / "pkg-camera", "zcrender", "ZRT_ZYRNCAMERA_PAYLOAD"};
    FakeToolPackage m_shift{m_temp / "pkg-shift", "zsrender", "ZRT_ZYRNSHIFT_PAYLOAD"};
    FakeToolPackage m_blob{m_temp / "pkg-blob", "zbrender", "ZRT_ZYRNBLOB_PAYLOAD"};
    FakeToolPackage m_datamosh{m_temp / "pkg-datamosh", "dmrender", "ZRT_DATAMOSH_PAYLOAD"};
    std::shared_ptr<Guarded<std::vector<std::pair<std::string, Json>>>> m_events =
        std::make_shared<Guarded<std::vector<std::pair<std::string, Json>>>>();
};

}  // namespace zrt::testing
