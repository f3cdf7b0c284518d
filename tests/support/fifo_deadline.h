#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace zrt::testing {

// Runs `fn` on a thread of its own and gives its result. When it has not ended within 10 s (stuck
// opening or reading the FIFO at `fifo`), the test fails and the FIFO's write end is opened, which
// lets the reader see its end: a fault fails the test instead of hanging it.
template <class Fn>
auto unblocking_fifo(const std::filesystem::path& fifo, Fn fn) {
    auto running = std::async(std::launch::async, std::move(fn));
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on " << fifo;
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    return running.get();
}

}  // namespace zrt::testing
