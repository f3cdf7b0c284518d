#include "shell/outbox.h"

#include "base/guarded.h"

#include <glib.h>

#include <deque>

namespace zrt::shell {

namespace {

struct Queue {
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;  // an idle source will drain the queue
};

Guarded<Queue>& queue() {
    // Never destroyed: pool threads may still post answers while the process exits, after
    // static destructors have run.
    static auto* q = new Guarded<Queue>;
    return *q;
}

gboolean drain(gpointer) {
    auto jobs = queue().with_lock([](Queue& q) {
        q.scheduled = false;
        return std::exchange(q.jobs, {});
    });
    for (auto& job : jobs) {
        try {
            job();
        } catch (...) {
            // Nothing may cross back into GLib; a failed delivery loses only itself.
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> job) {
    bool schedule = queue().with_lock([&](Queue& q) {
        q.jobs.push_back(std::move(job));
        return !std::exchange(q.scheduled, true);
    });
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace zrt::shell
