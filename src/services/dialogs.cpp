/*
 * Turns typed dialog requests into a blocking call on the installed service and its JSON answer
 * back into paths. The helpers open_file, open_files, pick_folder and save_file each build a
 * Request and pass it to show(), which looks up the service in a lock-guarded slot. With test
 * hooks compiled in, show() first tries scripted answers, from memory and then from a file, and
 * reaches the service only when neither has one. A service must be installed beforehand, otherwise
 * dialogs without a scripted answer end as cancelled.
 */
#include "services/dialogs.h"

#include "base/files.h"
#include "base/guarded.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "platform/paths.h"

#include <deque>
#include <fstream>

namespace zrt::services::dialogs {

namespace {

// The slot is built on first use, so it is ready even for a caller that runs during static
// initialization.
Guarded<std::shared_ptr<DialogService>>& service_slot() {
    static Guarded<std::shared_ptr<DialogService>> slot;
    return slot;
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::OpenFile: return "open_file";
    case Kind::OpenFiles: return "open_files";
    case Kind::PickFolder: return "pick_folder";
    case Kind::Save: return "save";
    }
    // Reached only by a value outside the enum; the switch covers every named kind.
    return "";
}

// Reduces an answer to one path. A list gives its first element, so ["/a", "/b"] becomes "/a";
// null, an empty list or a first element that is not text gives nothing.
std::optional<std::string> as_path(const Json& answer) {
    if (answer.is_string()) return answer.get<std::string>();
    if (answer.is_array() && !answer.empty() && answer[0].is_string()) return answer[0].get<std::string>();
    return std::nullopt;
}

#ifdef ZRT_TEST_HOOKS
// Both members sit behind one lock, so taking an answer and recording its request happen as one
// step.
struct Script {
    std::deque<Json> answers;
    std::vector<Json> requests;  // those that took an answer from `answers`
};

Guarded<Script>& scripted() {
    static Guarded<Script> script;
    return script;
}

std::optional<Json> take_from_file(const Json& request) {
    std::string file = platform::env_or_empty("ZRT_TEST_DIALOG_ANSWERS");
    if (file.empty()) return std::nullopt;
    // Covers the whole read, take and rewrite. Without it two threads could read the same first
    // element and both use it. It guards this process only.
    static std::mutex file_mutex;
    std::lock_guard lock(file_mutex);
    auto text = read_file(file);
    if (!text) return std::nullopt;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
    Json& queue = *parsed;
    // Copied out before the erase, which destroys the element. A file holding [null, "/a"] answers
    // null and is rewritten as ["/a"].
    Json answer = queue[0];
    queue.erase(queue.begin());
    (void)write_file_atomic(file, queue.dump());
    std::ofstream(file + ".log", std::ios::app) << request.dump() << "\n";
    return answer;
}
#endif

}  // namespace

Json to_json(const Request& request) {
    Json filters = Json::array();
    for (const auto& f : request.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    // A missing folder is written as null, so the record has the same keys for every request.
    return Json{{"kind", kind_name(request.kind)},
                {"title", request.title},
                {"proposed_name", request.proposed_name},
                {"filters", filters},
                {"folder", request.folder ? Json(request.folder->string()) : Json()}};
}

void set_dialog_service(std::shared_ptr<DialogService> service) {
    service_slot().with_lock([&](auto& held) { held = std::move(service); });
}

#ifdef ZRT_TEST_HOOKS
void script_answers_for_tests(std::vector<Json> answers) {
    scripted().with_lock([&](Script& script) {
        // Replaces answers left over from an earlier script instead of adding to them.
        script.answers.assign(answers.begin(), answers.end());
        script.requests.clear();
    });
}

std::vector<Json> scripted_requests_for_tests() {
    return scripted().with_lock([](const Script& script) { return script.requests; });
}

std::optional<Json> take_scripted_answer(const Json& request) {
    auto answer = scripted().with_lock([&](Script& script) -> std::optional<Json> {
        if (script.answers.empty()) return std::nullopt;
        Json first = std::move(script.answers.front());
        script.answers.pop_front();
        script.requests.push_back(request);
        return first;
    });
    // The file is consulted only once the in-memory queue is empty, and requests it answers go to
    // its log, not to `requests`.
    if (answer) return answer;
    return take_from_file(request);
}
#endif

Json show(const Request& request) {
#ifdef ZRT_TEST_HOOKS
    // Tests whether an answer exists, not its value: a scripted null is a present answer and plays
    // a cancel.
    if (auto answer = take_scripted_answer(to_json(request))) return *answer;
#endif
    // Taken under the lock, called outside it: the service waits for the user.
    auto service = service_slot().with_lock([](auto& held) { return held; });
    if (!service) return nullptr;
    // The local shared_ptr keeps the service alive through the wait, even if set_dialog_service
    // replaces it meanwhile.
    return service->show(request);
}

std::optional<std::string> open_file(std::string title, std::vector<Filter> filters,
                                     std::optional<std::filesystem::path> folder) {
    return as_path(show({Kind::OpenFile, std::move(title), {}, std::move(filters), std::move(folder)}));
}

std::optional<std::vector<std::string>> open_files(std::string title, std::vector<Filter> filters,
                                                   std::optional<std::filesystem::path> folder) {
    Json answer = show({Kind::OpenFiles, std::move(title), {}, std::move(filters), std::move(folder)});
    // A single path is accepted as a list of one.
    if (answer.is_string()) return std::vector<std::string>{answer.get<std::string>()};
    if (!answer.is_array() || answer.empty()) return std::nullopt;
    std::vector<std::string> paths;
    // Elements that are not text are dropped; the others keep their order.
    for (const auto& p : answer)
        if (p.is_string()) paths.push_back(p.get<std::string>());
    return paths;
}

std::optional<std::string> pick_folder(std::string title, std::optional<std::filesystem::path> folder) {
    return as_path(show({Kind::PickFolder, std::move(title), {}, {}, std::move(folder)}));
}

std::optional<std::string> save_file(std::string title, std::string proposed_name, std::vector<Filter> filters,
                                     std::optional<std::filesystem::path> folder) {
    return as_path(
        show({Kind::Save, std::move(title), std::move(proposed_name), std::move(filters), std::move(folder)}));
}

// For display: once bytes are replaced, the text may no longer name the file on disk, so keep the
// raw path for opening it.
std::optional<std::string> path_as_text(std::optional<std::string> path) {
    if (path) *path = lossy_utf8(*path);
    return path;
}

}  // namespace zrt::services::dialogs
