#pragma once

#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "services/command.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The automatic editor: its models, the engine `edrender` run stage by stage, the edit projects
// and the host assembly scripts.
namespace zrt::editor {

namespace fs = std::filesystem;

// Where the editor's progress events go (the window in the program, a recorder in tests); a
// failure to send is the sink's to ignore.
using EventSink = std::function<void(std::string_view name, Json payload)>;

// ---- Locations and models -----------------------------------------------------------------------

struct EditorModel {
    std::string_view id;
    std::string_view file;
    std::string_view repository;
    std::string_view what;  // the label shown to the user
    unsigned mb = 0;        // decimal megabytes, as shown
    bool transcription = false;
};

// The three models, in the order the screen lists them.
std::span<const EditorModel> editor_models();

// Where the models are fetched from: `<base_url>/<owner>/<repository>/resolve/main/<file>`.
struct ModelHub {
    std::string base_url;
    std::string transcription_owner;
    std::string language_owner;
};
// The built-in hub; in a test build `$ZRT_TEST_MODEL_HUB` ("<base url> <owner> <owner>",
// separated by blanks) replaces it.
ModelHub model_hub();
std::string model_url(const EditorModel& model);

fs::path editor_dir();    // <data dir>/editor
fs::path models_dir();    // $ZRT_EDITOR_MODELS when set and not empty, else <editor>/modelos
fs::path projects_dir();  // <editor>/projetos
// `<models>/<file>` of the model with exactly this id, or none.
std::optional<fs::path> model_file_path(std::string_view id);
// The newest downloaded package of the editor, else `$ZRT_EDITOR_PAYLOAD` when set, else none.
std::optional<fs::path> engine_dir();
// `<package>/edrender` (made executable), or the text telling what is missing.
Result<fs::path> engine_path();
// `<Resolve's Fusion scripts>/Edit/Editor - Montar no DaVinci.lua`, or none.
std::optional<fs::path> davinci_script_path();

struct ModelEntry {
    std::string id;
    std::string what;
    std::uint32_t mb = 0;
    bool ready = false;        // the final file is there (a `.part` does not count)
    bool downloading = false;  // a download of it runs now
};

struct EditorStatus {
    std::string downloaded;  // the package version, "?" when unreadable, empty without a package
    std::vector<ModelEntry> models;
    std::string projects;
    bool scripts = false;  // the DaVinci script is installed
    bool full_mp4 = false;
};

template <class J>
void to_json(J& j, const ModelEntry& m) {
    j = J{{"id", m.id}, {"what", m.what}, {"mb", m.mb}, {"ready", m.ready}, {"downloading", m.downloading}};
}

template <class J>
void to_json(J& j, const EditorStatus& s) {
    J models = J::array();
    for (const auto& m : s.models) models.push_back(m);
    j = J{{"downloaded", s.downloaded}, {"models", std::move(models)}, {"projects", s.projects},
          {"scripts", s.scripts}, {"full_mp4", s.full_mp4}};
}

std::vector<ModelEntry> build_model_list();
EditorStatus editor_status();

// ---- Model downloads ----------------------------------------------------------------------------

// Downloads one model into the models folder through `<file>.part`, resuming what is there, with
// `ed-model` [id, done, total] at most every 250 ms and once at the end. A model already being
// downloaded is refused. Gives the message for the user or the error text.
Result<std::string> download_model(std::string_view id, const EventSink& events);

#ifdef ZRT_TEST_HOOKS
// How long a model download's body may go without a byte (60 s unless set; zero restores it).
void set_model_stall_for_tests(std::chrono::seconds stall);
#endif

// ---- Engine runs --------------------------------------------------------------------------------

struct EditProgress {
    std::string stage;
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::string text;
};

template <class J>
void to_json(J& j, const EditProgress& p) {
    j = J{{"stage", p.stage}, {"done", p.done}, {"total", p.total}, {"text", p.text}};
}

// The running engine child and the flag that also pauses a running model download.
platform::JobFamily<platform::ChildSlot>& editor_jobs();

// (a, b) of a `progress ` or `mixprogress ` line: the first two tokens that read as signed 64-bit
// integers, others passed over; none when there are not two.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_progress_line(std::string_view line);

// Sends `ed-progress`.
void emit_edit_progress(const EventSink& events, std::string stage, std::int64_t done, std::int64_t total,
                        std::string text);

// One engine run without events (`analyze`) and the `score` run with its events.
Result<void> run_engine(const std::vector<std::string>& args);
Result<void> run_engine_scoring(const std::vector<std::string>& args, const EventSink& events);

// Sets the cancel flag and kills the engine child, if any; never waits.
void cancel_editor();

#ifdef ZRT_TEST_HOOKS
// Called at the points of an engine run's start: 1 before the child slot is taken, 2 before the
// child starts, 3 once it runs (null: none).
void set_engine_start_hook_for_tests(std::function<void(int point)> hook);
#endif

struct EditRequest {
    std::string name;
    std::vector<std::string> files;
    std::string profile;
    double target = 0;
    std::string goal;
    std::string whisper;
    bool llm = false;
    bool cpu = false;
};

// The pipeline `project`, then with `llm` `score` and `analyze`: the project file's path.
Result<std::string> run_edit(const EditRequest& request, const EventSink& events);

struct ExportOptions {
    std::string captions;
    std::string sfx;
    bool color = true;
};

// `--captions`, `--sfx` and `--no-color` as the options ask.
std::vector<std::string> export_args(const ExportOptions& options);

// The MP4 of an edit: `out` as received.
Result<std::string> render_edit(const std::string& path, const std::string& out, const ExportOptions& options,
                                const EventSink& events);
// The package for the hosts, beside the project (`<project folder>/pacote`); then the host scripts
// are written again (their result dropped).
Result<std::string> pack_edit(const std::string& path, const ExportOptions& options, const EventSink& events);

// ---- Projects -----------------------------------------------------------------------------------

// Letters and numbers of any script, space, "-" and "_" stay; every other character becomes "-".
std::string replace_unsafe_chars(std::string_view name);
// The folder (and file) name of an edit: filtered, trimmed, "Montagem" when empty, 60 characters.
std::string project_dir_name(std::string_view name);

// The project file's JSON value.
Result<Json> load_project(const std::string& path);
// Restores (`on`) or cuts again the range [t0, t1] of one source, rewriting the file whole.
Result<Json> restore_range(const std::string& path, std::uint64_t source, double t0, double t1, bool on);

// ---- Host scripts -------------------------------------------------------------------------------

// The DaVinci Resolve and After Effects assembly scripts, as the executable carries them.
std::string_view davinci_script_text();
std::string_view after_effects_script_text();

// Writes the assembly scripts into DaVinci Resolve's and every After Effects version's script
// folders: "Scripts instalados: <places>." or the error text.
Result<std::string> install_editor_scripts();

// ---- Commands -----------------------------------------------------------------------------------

// The package download (with the backend's settings), followed by the host scripts.
Result<std::string> ed_download();

Result<void> ed_cancel();
Result<void> ed_open_folder(std::string path);

// The editor's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::editor
