/*
 * Runs the `edrender` engine for the editor's edit, render and package commands. A command first
 * takes the single engine turn, then clears the cancel flag, then starts its stages one after
 * another through `run_engine_with`; the first failing stage ends it. Output lines are sorted by
 * one grammar, and the handlers of each stage turn them into `ed-progress` events. The child slot
 * and cancel flag in `editor_jobs` are shared state, through which a cancel from another thread
 * reaches the run.
 */
#include "editor/editor.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/tool_output.h"
#include "products/products.h"
#include "services/tool_run.h"

#include "editor/internal.h"

#include <atomic>
#include <charconv>

namespace zrt::editor {

namespace {

constexpr std::string_view progress_event = "ed-progress";
constexpr std::string_view cancelled_text = "cancelado";
constexpr std::string_view busy_text = "o Editor já está trabalhando: espere terminar ou cancele";

std::atomic<bool>& cancel_flag() { return editor_jobs().cancel_flag(); }

// One engine command (edit, render or package) at a time: the child slot holds one child, and the
// stages of an edit follow each other in it.
std::atomic<bool> engine_taken{false};

// Holds the engine for the whole of a command, including the gaps between stages when no child
// occupies the slot. Release happens in the destructor, so early returns give the turn back too.
class EngineTurn {
public:
    static std::optional<EngineTurn> take() {
        // Exchange tests and sets in one step: of two callers arriving together, just one sees
        // false and gets the turn.
        if (engine_taken.exchange(true)) return std::nullopt;
        return EngineTurn();
    }
    // Moving hands the claim over. `take` moves a temporary into the optional, and without the
    // reset that temporary's destructor would free the engine at once.
    EngineTurn(EngineTurn&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
    EngineTurn& operator=(EngineTurn&&) = delete;
    ~EngineTurn() {
        if (m_held) engine_taken = false;
    }

private:
    EngineTurn() = default;
    bool m_held = true;
};

#ifdef ZRT_TEST_HOOKS
std::function<void(int)>& start_hook() {
    static std::function<void(int)> hook;
    return hook;
}
#endif

// Lets a test act at the points of a run's start: 1 before the slot is taken, 2 before the child
// is started, 3 once it runs.
void at_start_point([[maybe_unused]] int point) {
#ifdef ZRT_TEST_HOOKS
    if (start_hook()) start_hook()(point);
#endif
}

Failure engine_busy() { return fail(std::string(busy_text)); }

// The engine's lines: `progress` and `mixprogress` pieces split at any Unicode white space, the first
// error line kept unless an `llm error` line overrides it.
constexpr platform::LineGrammar engine_grammar{
    .progress_prefix = "progress ",
    .progress_needs_both = true,
    .progress_skips_words = true,
    .progress_blanks = platform::Blanks::Unicode,
    .alternate_progress_prefix = "mixprogress ",
    .error_kept = platform::ErrorKept::First,
    .overriding_error_prefix = "llm error ",
    .overriding_error_lead = "modelo de linguagem: ",
    .done_prefix = "",
};

// One run of the engine in the editor's slot (so `ed_cancel` reaches it): a cancel first, then an
// exit with 0 succeeds whatever it printed; a failed one answers its first error line (an `llm
// error` line overriding it), else its last standard-error line.
Result<void> run_engine_with(const std::vector<std::string>& args, platform::LineHandlers handlers) {
    // Catches a cancel that came between two stages, when there was no child to kill; otherwise
    // the next stage would start regardless.
    if (cancel_flag()) return fail(std::string(cancelled_text));
    services::ToolRun run{.product = &products::zyrncut,
                          .arguments = args,
                          .grammar = engine_grammar,
                          .handlers = std::move(handlers),
                          .registration = editor_jobs(),
                          .verdict = services::Verdict::ExitStatus,
                          .texts = engine_texts()};
#ifdef ZRT_TEST_HOOKS
    run.at_start_point = [](int point) { at_start_point(point); };
#endif
    return services::run_tool(run);
}

// Progress reports of one stage, whichever of the two progress lines they came from.
platform::LineHandlers stage_progress(std::function<void(const platform::ProgressReport&)> report) {
    platform::LineHandlers handlers;
    handlers.progress = std::move(report);
    return handlers;
}

std::string shortest_number(double value) {
    // `to_chars` writes the shortest text that reads back as the same value, with a point in any
    // locale: 90.0 gives `90`, 12.5 gives `12.5`. That form fits easily in 64 characters.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

}  // namespace

services::ToolTexts engine_texts() {
    // The busy and cancelled texts are the same constants used above, so the user reads one
    // wording whether the refusal comes from the turn, the flag check or the tool runner.
    return {
        .missing_package = "Baixe o Editor primeiro (botão Baixar).",
        .missing_executable = "pacote do Editor incompleto: falta o edrender",
        .cannot_start = "não consegui rodar o Editor: ",
        .busy = std::string(busy_text),
        .cancelled = std::string(cancelled_text),
        .failed = "o Editor parou com erro",
    };
}

platform::JobFamily<platform::ChildSlot>& editor_jobs() {
    // Built on first use and shared by all callers; the language makes that first construction
    // thread-safe.
    static platform::JobFamily<platform::ChildSlot> jobs;
    return jobs;
}

std::optional<std::pair<std::int64_t, std::int64_t>> parse_progress_line(std::string_view line) {
    // Uses the grammar of the real runs, so both read a line alike. `progress step 3 of 10` gives
    // (3, 10), `progress 3` gives none, and `mixprogress 2 5` gives (2, 5) with nothing to show it
    // was the mixing kind.
    auto parsed = platform::classify_tool_line(line, engine_grammar);
    if (parsed.kind != platform::ToolLine::Kind::Progress) return std::nullopt;
    return std::pair{parsed.progress.done, parsed.progress.total};
}

void emit_edit_progress(const EventSink& events, std::string stage, std::int64_t done, std::int64_t total,
                        std::string text) {
    // An empty sink is allowed and means no events; calling it would throw.
    if (events) events(progress_event, Json(EditProgress{std::move(stage), done, total, std::move(text)}));
}

Result<void> run_engine(const std::vector<std::string>& args) { return run_engine_with(args, {}); }

Result<void> run_engine_scoring(const std::vector<std::string>& args, const EventSink& events) {
    platform::LineHandlers handlers;
    // Score lines carry no running count here, so each is sent as 1 of 1 with the whole line as
    // its text. The handler keeps `events` by reference and must not outlive this call.
    handlers.other = [&](std::string_view line) {
        if (line.starts_with("score ")) emit_edit_progress(events, "avaliando", 1, 1, std::string(line));
    };
    return run_engine_with(args, std::move(handlers));
}

void cancel_editor() { editor_jobs().cancel(); }

#ifdef ZRT_TEST_HOOKS
void set_engine_start_hook_for_tests(std::function<void(int point)> hook) { start_hook() = std::move(hook); }
#endif

Result<std::string> run_edit(const EditRequest& request, const EventSink& events) {
    auto turn = EngineTurn::take();
    if (!turn) return engine_busy();
    // Cleared only after the turn is won: a refused second command must not wipe a cancel meant
    // for the running one. It is not cleared again between stages, so one cancel stops the whole
    // edit.
    cancel_flag() = false;
    if (request.files.empty()) return fail("escolha pelo menos um vídeo ou áudio");
    // Any value other than `small`, the empty one included, selects `turbo`. The model is checked
    // before the folder is made, so a missing model leaves no empty project behind.
    auto whisper = model_file_path(request.whisper == "small" ? "small" : "turbo");
    if (!whisper || !is_regular(*whisper))
        return fail("baixe o modelo de transcrição primeiro");

    // The filtered name serves as both folder and file: `A/B` becomes `A-B/A-B.zrv`. Names that
    // filter to the same text therefore share one project.
    std::string folder_name = project_dir_name(request.name);
    fs::path folder = projects_dir() / folder_name;
    ZRT_TRY(create_dirs(folder));
    std::string project = path_text(folder / (folder_name + ".zrv"));
    // Zero and negative targets count as no target: the option is left out instead of being passed
    // as 0.
    bool with_target = request.target > 0;  // false for NaN too
    std::string target = with_target ? shortest_number(request.target) : std::string();

    emit_edit_progress(events, "transcrevendo", 0, 1, "Transcrevendo a fala");
    std::vector<std::string> args{"project", project, "--model", path_text(*whisper), "--profile", request.profile};
    if (with_target) args.insert(args.end(), {"--target", target});
    // A goal made only of white space is treated as not given.
    if (auto goal = trim_white_space(request.goal); !goal.empty()) args.insert(args.end(), {"--goal", goal});
    if (request.cpu) args.push_back("--cpu");
    args.insert(args.end(), request.files.begin(), request.files.end());
    platform::LineHandlers transcription;
    transcription.progress = [&](const platform::ProgressReport& r) {
        emit_edit_progress(events, "transcrevendo", r.done, r.total, "Transcrevendo a fala");
    };
    // A `source ` line has no numbers to report, so it goes out as 0 of 0 and only its text is of
    // use.
    transcription.other = [&](std::string_view line) {
        if (line.starts_with("source ")) emit_edit_progress(events, "transcrevendo", 0, 0, std::string(line));
    };
    ZRT_TRY(run_engine_with(args, std::move(transcription)));

    // Without `llm` the first stage's project is already the result. With it, `score` must come
    // before `analyze`, which assembles the same project again using the notes.
    if (request.llm) {
        auto language = model_file_path("llm");
        if (!language || !is_regular(*language))
            return fail("baixe o modelo de notas primeiro (ou desligue \"Escolher os melhores trechos\")");
        emit_edit_progress(events, "avaliando", 0, 0, "Dando nota a cada fala");
        std::vector<std::string> score{"score", project, "--llm", path_text(*language), "--profile", request.profile};
        if (request.cpu) score.push_back("--cpu");
        ZRT_TRY(run_engine_scoring(score, events));
        emit_edit_progress(events, "montando", 0, 0, "Montando com as notas");
        std::vector<std::string> analyze{"analyze", project, "--profile", request.profile};
        // The target is repeated for this stage; `score` does not receive it.
        if (with_target) analyze.insert(analyze.end(), {"--target", target});
        ZRT_TRY(run_engine(analyze));
    }
    emit_edit_progress(events, "pronto", 1, 1, "Pronto para revisar");
    return project;
}

std::vector<std::string> export_args(const ExportOptions& options) {
    std::vector<std::string> args;
    // The two words for none differ in spelling, `nenhuma` for captions and `nenhum` for effects,
    // and each is tested only against its own. Any other value is passed on as it is: `nenhuma`,
    // `pop` and color off give `--sfx pop --no-color`.
    if (options.captions != "nenhuma") args.insert(args.end(), {"--captions", options.captions});
    if (options.sfx != "nenhum") args.insert(args.end(), {"--sfx", options.sfx});
    if (!options.color) args.push_back("--no-color");
    return args;
}

Result<std::string> render_edit(const std::string& path, const std::string& out, const ExportOptions& options,
                                const EventSink& events) {
    auto turn = EngineTurn::take();
    if (!turn) return engine_busy();
    cancel_flag() = false;
    std::vector<std::string> args{"render", path, "--out", out};
    for (auto& arg : export_args(options)) args.push_back(std::move(arg));
    ZRT_TRY(run_engine_with(args, stage_progress([&](const platform::ProgressReport& r) {
        // `alternate` marks a `mixprogress` line: `mixprogress 3 10` is shown as mixing, 3 of 10,
        // while `progress 3 10` is shown as video writing.
        if (r.alternate)
            emit_edit_progress(events, "mixando", r.done, r.total, "Mixando o áudio");
        else
            emit_edit_progress(events, "gravando", r.done, r.total, "Gravando o vídeo");
    })));
    return out;
}

Result<std::string> pack_edit(const std::string& path, const ExportOptions& options, const EventSink& events) {
    auto turn = EngineTurn::take();
    if (!turn) return engine_busy();
    cancel_flag() = false;
    fs::path parent = fs::path(path).parent_path();
    // `/p/A/A.zrv` gives `/p/A/pacote`; a bare `A.zrv` has no parent and gives the relative
    // `pacote`.
    std::string package = path_text(parent.empty() ? fs::path("pacote") : parent / "pacote");
    std::vector<std::string> args{"pack", path, "--out", package};
    for (auto& arg : export_args(options)) args.push_back(std::move(arg));
    ZRT_TRY(run_engine_with(args, stage_progress([&](const platform::ProgressReport& r) {
        emit_edit_progress(events, "empacotando", r.done, r.total, "Preparando o pacote");
    })));
    // The hosts get the scripts that read this package; a failure here leaves the ones there.
    (void)install_editor_scripts();
    // Reached only after the engine run succeeded; the turn is still held while the scripts are
    // written and ends with this return.
    return package;
}

Result<void> ed_cancel() {
    // Takes no turn, as the running command holds it; the answer is success even when nothing was
    // running.
    cancel_editor();
    return success();
}

Result<void> ed_open_folder(std::string path) { return platform::open_folder(path); }

}  // namespace zrt::editor
