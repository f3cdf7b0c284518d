/*
 * Runs an external analyzer over video clips and keeps its output in a cache folder. A task clamps
 * its settings and starts worker threads that share one index into the clip list; each clip is
 * answered from the cache or by one analyzer run, then sent out as an event. The cache key covers
 * the clip, the sample step and the analyzer's files, so a change in one leads to a new run.
 * Cancelling works through a job family shared by the whole process, which holds both the flag and
 * the running children.
 */
#include "decupador/decupador.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/text.h"
#include "decupador/internal.h"
#include "ops/ops.h"
#include "platform/tool_output.h"
#include "products/products.h"
#include "services/tool_run.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace zrt::decupador {

namespace {

bool is_plain_file(const fs::path& path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> scene_model(const fs::path& analyzer) {
    fs::path scene = analyzer.parent_path() / "scene.bin";
    if (is_plain_file(scene)) return scene;
    return std::nullopt;
}

services::ToolTexts analyzer_texts() {
    return {
        .missing_package = "Baixe o Decupador primeiro (botão Baixar).",
        .missing_executable = "pacote do Decupador incompleto: falta o analisador",
        .cannot_start = "não consegui rodar o analisador: ",
        .cancelled = "cancelado",
        .failed = "o analisador parou com erro",
    };
}

// The analysis file read back: an analyzer killed while writing leaves a part of one, which must not
// count as a result.
std::optional<std::string> cached_analysis(const fs::path& analysis_file) {
    auto text = read_file(analysis_file);
    if (!text) return std::nullopt;
    // A file that does not parse is deleted, so the caller sees a miss and runs the analyzer
    // again.
    if (Json::accept(*text)) return std::move(*text);
    std::error_code ec;
    fs::remove(analysis_file, ec);
    return std::nullopt;
}

// One run of the analyzer, registered so that a cancel reaches it. Rule order: cancel, the last
// error line, a failed run, then the analysis file itself.
Result<std::string> run_analyzer(const std::vector<std::string>& args, const std::string& clip, const fs::path& analysis_file,
                                 const EventFn& events) {
    platform::LineHandlers handlers;
    handlers.progress = [&](const platform::ProgressReport& report) {
        // Several workers may report at the same time, so the sink must accept concurrent calls.
        // The clip path in the payload tells the runs apart.
        if (events) events("dc-progress", Json::array({clip, report.done, report.total}));
    };
    ZRT_TRY(services::run_tool({.product = &products::decupador,
                                .arguments = args,
                                .grammar = analyzer_grammar,
                                .handlers = std::move(handlers),
                                .registration = analysis_jobs(),
                                .verdict = services::Verdict::ErrorLine,
                                .texts = analyzer_texts()}));
    // A run that ended well but left no analysis file fails here with the read error.
    return read_file(analysis_file);
}

}  // namespace

std::optional<fs::path> decupador_payload_dir() { return services::payload_dir(products::decupador); }

Result<fs::path> analyzer_path() { return services::find_executable(products::decupador, analyzer_texts()); }

fs::path decupador_cache_dir() {
    auto dir = services::tool_dir(products::decupador) / "cache";
    (void)create_dirs(dir);
    return dir;
}

std::string file_fingerprint(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "0:0";
    // Times before 1970 count as 0, which keeps the cast from wrapping to a huge number.
    auto seconds = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    return std::to_string(static_cast<std::uint64_t>(st.st_size)) + ":" + std::to_string(seconds);
}

std::string analysis_key(const std::string& clip, std::int64_t every, const fs::path& analyzer) {
    std::string hashed = clip + file_fingerprint(clip);
    auto step = static_cast<std::uint64_t>(every);
    // Appends the step as eight bytes, lowest first: 2 becomes 02 followed by seven zero bytes.
    // The fixed width and order give the same key on any machine.
    for (int i = 0; i < 8; ++i) hashed += static_cast<char>((step >> (8 * i)) & 0xFF);
    hashed += file_fingerprint(analyzer);
    // A missing scene.bin contributes "0:0", so adding the file later changes the key and old
    // results are no longer used.
    hashed += file_fingerprint(analyzer.parent_path() / "scene.bin");
    return ops::sha256_hex(hashed).substr(0, 24);
}

std::optional<std::string> read_file_base64(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return base64_encode(*bytes);
}

Json to_json(const ClipResult& r) {
    auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    return Json{{"path", r.path},
                {"analysis", text_or_null(r.analysis)},
                {"poster", text_or_null(r.poster)},
                {"thumbs", text_or_null(r.thumbs)},
                {"proxy", text_or_null(r.proxy)},
                {"error", text_or_null(r.error)},
                {"cached", r.cached}};
}

// The outputs share the key as their base name: .json, .png, .mp4 and a bare folder for
// thumbnails. analyze_one_clip builds the same names to read them back, so both must change
// together.
std::vector<std::string> analyze_arguments(const std::string& clip, std::int64_t every, const fs::path& cache,
                                           const std::string& key, const std::optional<fs::path>& scene) {
    std::vector<std::string> args = {
        "analyze",        clip,
        "--out",          (cache / (key + ".json")).string(),
        "--every",        std::to_string(every),
        "--poster",       (cache / (key + ".png")).string(),
        "--thumbs",       (cache / key).string(),
        "--thumbw",       "360",
        "--thumbstep",    "2",
        "--proxy",        (cache / (key + ".mp4")).string(),
        "--proxyw",       "640",
    };
    if (scene) {
        args.push_back("--scene");
        args.push_back(scene->string());
    }
    return args;
}

ClipResult analyze_one_clip(const std::string& clip, std::int64_t every, const EventFn& events) {
    ClipResult out;
    out.path = clip;
    // Used only before any output field is set, so a failed result holds just the path and the
    // error.
    auto failed = [&](std::string text) {
        out.error = std::move(text);
        return out;
    };
    auto analyzer = analyzer_path();
    if (!analyzer) return failed(analyzer.error());
    if (!is_plain_file(clip)) return failed("arquivo não encontrado");

    fs::path cache = decupador_cache_dir();
    std::string key = analysis_key(clip, every, *analyzer);
    fs::path analysis_file = cache / (key + ".json");
    fs::path poster = cache / (key + ".png");

    // A hit depends on the analysis file alone. Poster and proxy are looked up afterwards either
    // way and stay empty when absent.
    if (auto hit = cached_analysis(analysis_file)) {
        out.analysis = std::move(*hit);
        out.cached = true;
    } else {
        auto analysis =
            run_analyzer(analyze_arguments(clip, every, cache, key, scene_model(*analyzer)), clip, analysis_file, events);
        if (!analysis) {
            // Whatever a failed run began writing must not be taken for a result next time.
            std::error_code ec;
            fs::remove(analysis_file, ec);
            return failed(analysis.error());
        }
        out.analysis = std::move(*analysis);
    }
    out.poster = read_file_base64(poster);
    out.thumbs = path_text(cache / key);
    fs::path proxy = cache / (key + ".mp4");
    if (is_plain_file(proxy)) out.proxy = path_text(proxy);
    return out;
}

std::int64_t clamp_every(std::int64_t every) { return std::clamp<std::int64_t>(every, 1, 120); }

std::uint64_t clamp_jobs(std::uint64_t jobs) { return std::clamp<std::uint64_t>(jobs, 1, 4); }

void analyze_clips(const std::vector<std::string>& paths, std::int64_t every, std::uint64_t jobs,
                   const EventFn& events) {
    auto& cancel = analysis_jobs().cancel_flag();
    // Cleared before any worker starts; clearing it later could wipe out a cancel meant for this
    // run.
    cancel.exchange(false);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (;;) {
            // The atomic increment gives each index to one worker, so no clip is analyzed twice
            // even when the list names fewer clips than there are workers.
            size_t index = next.fetch_add(1);
            // The flag is read between clips. A clip whose analyzer is killed midway is still
            // reported, with its error.
            if (index >= paths.size() || cancel) return;
            auto result = analyze_one_clip(paths[index], every, events);
            if (events) events("dc-clip", to_json(result));
        }
    };
    // The jthreads join when this vector is destroyed. It is declared after next and worker, so it
    // goes first and the threads never outlive what they reference.
    std::vector<std::jthread> workers;
    for (std::uint64_t i = 0; i < jobs; ++i) workers.emplace_back(worker);
}

void run_analysis_task(const std::vector<std::string>& paths, std::int64_t every, std::uint64_t jobs,
                       const EventFn& events) {
    analyze_clips(paths, clamp_every(every), clamp_jobs(jobs), events);
    // Sent after the workers have joined, so it follows the last "dc-clip", and it is sent after a
    // cancel too.
    if (events) events("dc-finished", nullptr);
}

platform::JobFamily<platform::ChildSet>& analysis_jobs() {
    // Created on first use, once even when threads race, and shared by the workers and the cancel
    // command.
    static platform::JobFamily<platform::ChildSet> jobs;
    return jobs;
}

void cancel_analysis() { analysis_jobs().cancel(); }

Result<void> dc_cancel() {
    cancel_analysis();
    return success();
}

Result<Json> decupador_status() {
    auto package = decupador_payload_dir();
    return Json{{"downloaded", package ? ops::read_payload_version(*package) : std::string()}};
}

}  // namespace zrt::decupador
