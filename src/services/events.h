#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zrt::services {

// Where events go: the window's bridge in the program, a recorder in tests.
using EventSink = std::function<void(std::string name, Json payload)>;

// Installs the sink that every later event goes to (an empty function drops events).
void set_event_sink(EventSink sink);

// Sends a named event with its payload to every listener of the page; callable from any thread.
// Fails when no window is there to receive it; callers may ignore that.
Result<void> emit_event(std::string_view name, Json payload);

// A progress callback that sends each report as the event `name` with [done, total]; a failure to
// send is ignored.
std::function<void(std::int64_t done, std::int64_t total)> progress_events(std::string name);

}  // namespace zrt::services
