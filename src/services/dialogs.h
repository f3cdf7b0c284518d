#pragma once

#include "base/json.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrt::services::dialogs {

// A named group of file-name extensions ("Vídeo", {"mp4", "mov"}), without dots.
struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class Kind { OpenFile, OpenFiles, PickFolder, Save };

struct Request {
    Kind kind = Kind::OpenFile;
    std::string title;
    std::string proposed_name;  // Save only
    std::vector<Filter> filters;
    std::optional<std::filesystem::path> folder;  // where the dialog starts
};

// The request as a JSON record (kind, title, proposed_name, filters, folder).
Json to_json(const Request& request);

// Shows file dialogs: the window's shell in the program. `show` is called on a pool thread and
// blocks until the user has answered: a path (text), a list of paths, or null for a cancel.
class DialogService {
public:
    virtual ~DialogService() = default;
    virtual Json show(const Request& request) = 0;
};

// Installs the service every later dialog goes to (null: every dialog counts as cancelled).
void set_dialog_service(std::shared_ptr<DialogService> service);

// Each of these blocks the calling pool thread until the dialog closes; never call them on the
// main thread. A cancel, or no window to show the dialog on, gives nothing.
std::optional<std::string> open_file(std::string title, std::vector<Filter> filters = {},
                                     std::optional<std::filesystem::path> folder = std::nullopt);
std::optional<std::vector<std::string>> open_files(std::string title, std::vector<Filter> filters = {},
                                                   std::optional<std::filesystem::path> folder = std::nullopt);
std::optional<std::string> pick_folder(std::string title, std::optional<std::filesystem::path> folder = std::nullopt);
std::optional<std::string> save_file(std::string title, std::string proposed_name, std::vector<Filter> filters = {},
                                     std::optional<std::filesystem::path> folder = std::nullopt);

// The raw answer for any request: a path, a list of paths or null.
Json show(const Request& request);

// A chosen path as the page gets it: bytes of a file name that are not UTF-8 become U+FFFD.
std::optional<std::string> path_as_text(std::optional<std::string> path);

#ifdef ZRT_TEST_HOOKS
// Answers the next dialogs in order without showing them (null, a path, a list of paths; true or
// false for a message dialog), and forgets the requests recorded so far.
void script_answers_for_tests(std::vector<Json> answers);

// The requests (as to_json gives them, or as the message dialog asks) that took an answer from
// script_answers_for_tests, in order.
std::vector<Json> scripted_requests_for_tests();

// The next scripted answer, if any: first from script_answers_for_tests, then from the JSON array in
// the file that $ZRT_TEST_DIALOG_ANSWERS names (its first element is taken and the file rewritten).
// Every request that gets a scripted answer is appended, one JSON line each, to
// $ZRT_TEST_DIALOG_ANSWERS with ".log" added.
std::optional<Json> take_scripted_answer(const Json& request);
#endif

}  // namespace zrt::services::dialogs
