/*
 * Delivers named events from any thread to one replaceable sink, held in a lock-guarded slot and
 * looked up anew for each event.
 */
#include "services/events.h"

#include "base/guarded.h"

#include <memory>

namespace zrt::services {

namespace {
Guarded<std::shared_ptr<const EventSink>>& sink_slot() {
    static Guarded<std::shared_ptr<const EventSink>> slot;
    return slot;
}
}  // namespace

void set_event_sink(EventSink sink) {
    // An empty function is stored as null, so emit_event reports a failure instead of calling it,
    // which would throw.
    auto shared = sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr;
    sink_slot().with_lock([&](auto& held) { held = std::move(shared); });
}

Result<void> emit_event(std::string_view name, Json payload) {
    // Taken under the lock, called outside it: the sink posts to the main loop.
    auto sink = sink_slot().with_lock([](auto& held) { return held; });
    if (!sink) return fail("nenhuma janela para receber o evento");
    (*sink)(std::string(name), std::move(payload));
    return success();
}

std::function<void(std::int64_t, std::int64_t)> progress_events(std::string name) {
    // The callback owns its name and can outlive this call; a report of 3 out of 10 sends [3, 10].
    return [name = std::move(name)](std::int64_t done, std::int64_t total) {
        (void)emit_event(name, Json::array({done, total}));
    };
}

}  // namespace zrt::services
