/*
 * Carries out the test-only bridge commands by turning each into a task for the pool. The
 * dispatcher compares the name, copies what the task needs out of the arguments and returns at
 * once; the answer is given later, from the task. Dialog arguments are first converted into a
 * request.
 */
#include "shell/test_commands.h"

#include "main/runtime.h"
#include "services/dialogs.h"
#include "services/events.h"

namespace zrt::shell {

namespace {

// Missing fields fall back to defaults, and an unknown `kind` leaves the request's own initial
// kind in place.
services::dialogs::Request request_of(const Json& args) {
    static const std::pair<std::string_view, services::dialogs::Kind> kinds[] = {
        {"open_file", services::dialogs::Kind::OpenFile}, {"open_files", services::dialogs::Kind::OpenFiles},
        {"pick_folder", services::dialogs::Kind::PickFolder}, {"save", services::dialogs::Kind::Save}};
    services::dialogs::Request request;
    std::string kind = args.value("kind", "open_file");
    for (auto [name, value] : kinds)
        if (kind == name) request.kind = value;
    request.title = args.value("title", "");
    request.proposed_name = args.value("proposed_name", "");
    if (args.contains("filters") && args["filters"].is_array())
        for (const auto& f : args["filters"])
            request.filters.push_back({f.value("name", ""), f.value("extensions", std::vector<std::string>{})});
    return request;
}

}  // namespace

bool handle_test_call(std::string_view name, const Json& args, main::Answer& answer) {
    if (name == "test.echo") {
        main::spawn_task([answer, value = args.value("value", Json())] { answer(value); });
    } else if (name == "test.reject") {
        main::spawn_task([answer, value = args.value("value", Json())] { answer(fail_record(value)); });
    } else if (name == "test.events") {
        // With count 3 this emits indexes 0, 1 and 2, then answers 3. The emit result is dropped,
        // so a failed event does not stop the rest.
        main::spawn_task([answer, event = args.value("event", "test-progress"), count = args.value("count", 0)] {
            for (int i = 0; i < count; ++i) (void)services::emit_event(event, Json{{"index", i}});
            answer(Json(count));
        });
    } else if (name == "test.dialog") {
        main::spawn_blocking([answer, request = request_of(args)] { answer(services::dialogs::show(request)); });
    } else {
        return false;
    }
    return true;
}

}  // namespace zrt::shell
