#include "editor/editor.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/tool_output.h"

#include "editor/internal.h"

#include <atomic>
#include <charconv>


namespace zrt::editor {

namespace {

constexpr std::string_view progress_event = "ed-progress";
constexpr std::string_view cancelled_text = "cancelado";

using LineHandler = std::function<void(std::string_view line)>;

std::atomic<bool>& cancel_flag() { return editor_jobs().cancel_flag(); }

// One engine command (edit, render or package) at a time: the child slot holds one child, and the
// stages of an edit follow each other in it.
std::atomic<bool> engine_taken{false};

class EngineTurn {
public:
    static std::optional<EngineTurn> take() {
        if (engine_taken.exchange(true)) return std::nullopt;
        return EngineTurn();
    }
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

Failure engine_busy() { return fail("o Editor já está trabalhando: espere terminar ou cancele"); }

// A code point of valid UTF-8 at `at`, and where the next one starts.
char32_t next_code_point(std::string_view text, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    ++at;
    for (int i = 0; i < extra && at < text.size(); ++i, ++at) cp = (cp << 6) | (byte(at) & 0x3F);
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t start = std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
        size_t here = at;
        char32_t c = next_code_point(text, at);
        if (is_unicode_space(c)) {
            if (start != std::string_view::npos) tokens.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

// An optional sign, then only digits, within a signed 64-bit integer.
std::optional<std::int64_t> read_integer(std::string_view token) {
    std::string_view digits = token.starts_with('+') || token.starts_with('-') ? token.substr(1) : token;
    if (token.starts_with('+')) token.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::string last_non_blank_line(std::string_view text) {
    std::string last;
    for (std::string_view line : platform::split_output_lines(text)) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty()) last = std::move(trimmed);
    }
    return last;
}

// One run of the engine: the cancel flag first, the child in the editor's slot (so `ed_cancel`
// reaches it), its output read for errors and for the stage's own lines, then the result by
// precedence: a cancel, then a failed exit with its first error line (an `llm error` line
// overriding it) or its last standard-error line; an exit with 0 succeeds whatever it printed.
Result<void> run_engine_with(const std::vector<std::string>& args, const LineHandler& handler) {
    if (cancel_flag()) return fail(std::string(cancelled_text));
    auto engine = ZRT_TRY(engine_path());
    at_start_point(1);
    auto reservation = editor_jobs().children().reserve();
    if (!reservation) return engine_busy();
    // A cancel that set the flag before the slot was taken finds no child to kill: seen here. One
    // that comes later reaches the slot, which then refuses or kills the child.
    if (cancel_flag()) return fail(std::string(cancelled_text));
    at_start_point(2);
    auto child = reservation->spawn(engine, args);
    if (!child) {
        if (reservation->cancelled() || cancel_flag()) return fail(std::string(cancelled_text));
        return fail("não consegui rodar o Editor: " + child.error());
    }

    at_start_point(3);
    std::optional<std::string> error;
    std::string line;
    while ((*child)->read_line(line)) {
        if (!is_valid_utf8(line)) break;
        std::string_view view(line);
        if (view.starts_with("llm error ")) {
            error = "modelo de linguagem: " + std::string(view.substr(10));
        } else if (view.starts_with("error ") && !error) {
            error = std::string(view.substr(6));
        }
        if (handler) handler(view);
    }
    (*child)->close_stdout();
    // Waited for outside any lock, the reservation keeping the slot: a cancel still kills it.
    auto status = (*child)->wait();

    if (cancel_flag() || reservation->cancelled()) return fail(std::string(cancelled_text));
    if (status.success()) return success();
    if (error) return fail(*error);
    if (auto last = last_non_blank_line((*child)->stderr_tail()); !last.empty()) return fail(last);
    return fail("o Editor parou com erro");
}

std::string shortest_number(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

}  // namespace

platform::JobFamily<platform::ChildSlot>& editor_jobs() {
    static platform::JobFamily<platform::ChildSlot> jobs;
    return jobs;
}

std::optional<std::pair<std::int64_t, std::int64_t>> parse_progress_line(std::string_view line) {
    std::string_view rest;
    if (line.size() > 8 && line.starts_with("progress "))
        rest = line.substr(9);
    else if (line.size() >= 12 && line.starts_with("mixprogress "))
        rest = line.substr(12);
    else
        return std::nullopt;
    if (!is_valid_utf8(rest)) return std::nullopt;
    std::optional<std::int64_t> a, b;
    for (std::string_view token : split_at_white_space(rest)) {
        auto value = read_integer(token);
        if (!value) continue;
        if (!a) {
            a = value;
        } else {
            b = value;
            break;
        }
    }
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

void emit_edit_progress(const EventSink& events, std::string stage, std::int64_t done, std::int64_t total,
                        std::string text) {
    if (events) events(progress_event, Json(EditProgress{std::move(stage), done, total, std::move(text)}));
}

Result<void> run_engine(const std::vector<std::string>& args) { return run_engine_with(args, nullptr); }

Result<void> run_engine_scoring(const std::vector<std::string>& args, const EventSink& events) {
    return run_engine_with(args, [&](std::string_view line) {
        if (line.starts_with("score ")) emit_edit_progress(events, "avaliando", 1, 1, std::string(line));
    });
}

void cancel_editor() { editor_jobs().cancel(); }

#ifdef ZRT_TEST_HOOKS
void set_engine_start_hook_for_tests(std::function<void(int point)> hook) { start_hook() = std::move(hook); }
#endif

Result<std::string> run_edit(const EditRequest& request, const EventSink& events) {
    auto turn = EngineTurn::take();
    if (!turn) return engine_busy();
    cancel_flag() = false;
    if (request.files.empty()) return fail("escolha pelo menos um vídeo ou áudio");
    auto whisper = model_file_path(request.whisper == "small" ? "small" : "turbo");
    if (!whisper || !is_regular(*whisper))
        return fail("baixe o modelo de transcrição primeiro");

    std::string folder_name = project_dir_name(request.name);
    fs::path folder = projects_dir() / folder_name;
    ZRT_TRY(create_dirs(folder));
    std::string project = path_text(folder / (folder_name + ".zrv"));
    bool with_target = request.target > 0;  // false for NaN too
    std::string target = with_target ? shortest_number(request.target) : std::string();

    emit_edit_progress(events, "transcrevendo", 0, 1, "Transcrevendo a fala");
    std::vector<std::string> args{"project", project, "--model", path_text(*whisper), "--profile", request.profile};
    if (with_target) args.insert(args.end(), {"--target", target});
    if (auto goal = trim_white_space(request.goal); !goal.empty()) args.insert(args.end(), {"--goal", goal});
    if (request.cpu) args.push_back("--cpu");
    args.insert(args.end(), request.files.begin(), request.files.end());
    ZRT_TRY(run_engine_with(args, [&](std::string_view line) {
        if (auto progress = parse_progress_line(line))
            emit_edit_progress(events, "transcrevendo", progress->first, progress->second, "Transcrevendo a fala");
        else if (line.starts_with("source "))
            emit_edit_progress(events, "transcrevendo", 0, 0, std::string(line));
    }));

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
        if (with_target) analyze.insert(analyze.end(), {"--target", target});
        ZRT_TRY(run_engine(analyze));
    }
    emit_edit_progress(events, "pronto", 1, 1, "Pronto para revisar");
    return project;
}

std::vector<std::string> export_args(const ExportOptions& options) {
    std::vector<std::string> args;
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
    ZRT_TRY(run_engine_with(args, [&](std::string_view line) {
        auto progress = parse_progress_line(line);
        if (!progress) return;
        if (line.starts_with("mixprogress "))
            emit_edit_progress(events, "mixando", progress->first, progress->second, "Mixando o áudio");
        else
            emit_edit_progress(events, "gravando", progress->first, progress->second, "Gravando o vídeo");
    }));
    return out;
}

Result<std::string> pack_edit(const std::string& path, const ExportOptions& options, const EventSink& events) {
    auto turn = EngineTurn::take();
    if (!turn) return engine_busy();
    cancel_flag() = false;
    fs::path parent = fs::path(path).parent_path();
    std::string package = path_text(parent.empty() ? fs::path("pacote") : parent / "pacote");
    std::vector<std::string> args{"pack", path, "--out", package};
    for (auto& arg : export_args(options)) args.push_back(std::move(arg));
    ZRT_TRY(run_engine_with(args, [&](std::string_view line) {
        if (auto progress = parse_progress_line(line))
            emit_edit_progress(events, "empacotando", progress->first, progress->second, "Preparando o pacote");
    }));
    // The hosts get the scripts that read this package; a failure here leaves the ones there.
    (void)install_editor_scripts();
    return package;
}

Result<void> ed_cancel() {
    cancel_editor();
    return success();
}

Result<void> ed_open_folder(std::string path) { return open_folder(path); }

}  // namespace zrt::editor
