#pragma once

#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "services/command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrt::stabilizer {

namespace fs = std::filesystem;

// ---- Runs of the stabilizer executable -----------------------------------------------------

// Every running streaming child of the stabilizer and the flag that tells running work it was
// cancelled. The screen's runs, a batch and the stabilization test may overlap; each registers its
// own child here and takes out only that child, so a cancel reaches all of them.
platform::JobFamily<platform::ChildSet>& stabilizer_jobs();

// Sets the flag, then kills every registered child; never waits for one.
void cancel_stabilizer();
Result<void> sz_cancel();

// `<data dir>/Stabilizer/work`, created first (a failure is ignored).
fs::path stabilizer_work_dir();

// Writes the parameter text unchanged to `params.json` in the work folder and answers its path;
// fails with the system's text.
Result<fs::path> write_params(const std::string& params);

// `szrender` in the stabilizer's package, made runnable. Fails with "Baixe o Stabilizer primeiro
// (aba Stabilizer)." without a package, "pacote do Stabilizer incompleto: falta o renderizador"
// when the executable is missing.
Result<fs::path> resolve_szrender();

using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

// Runs the executable with `args`, reporting each usable progress line, and answers its `warn`
// lines in order. Fails with "cancelado" when the work was cancelled, else with the last `error`
// line, else with "o Stabilizer parou com erro" for any end but exit 0, or "não consegui rodar o
// Stabilizer: <system text>".
Result<std::vector<std::string>> run_szrender(const std::vector<std::string>& args, const ProgressFn& progress);

struct SyncRun {
    std::string out;  // the whole standard output as text (invalid UTF-8 replaced)
    platform::ExitStatus status;
};

// Runs the executable to its end, unregistered (a cancel does not reach it). Fails with the first
// `error` line, the executable's lookup text, or the system's text when it cannot be started.
Result<SyncRun> run_szrender_sync(const std::vector<std::string>& args);

// ---- Clip information, measuring, re-solving and previews ----------------------------------

// What `szrender info` prints, as one JSON value; fails with the run's or the JSON reader's text.
Result<Json> clip_info(const std::string& path);

// Measures [from, to) into a new `plan.json` and answers its text; fails with the run's texts.
Result<std::string> measure_plan(const std::string& path, std::int64_t from, std::int64_t to, const std::string& params,
                                 const ProgressFn& progress);

// Re-solves the last plan for new parameters and answers its text. A run ended by a signal without
// an error line fails with "o Stabilizer parou com erro".
Result<std::string> resolve_plan(const std::string& params);

// One preview frame as Base64 JPEG: the original (`prev_a.jpg`) or the stabilized one (`prev_b.jpg`).
// Fails with the run's text, or the system's text when the executable wrote no picture.
Result<std::string> preview_frame(const std::string& path, std::int64_t frame, std::int64_t maxw, bool original);

// ---- Renders and batches ---------------------------------------------------------------------

// One range of a batch: `{path, from, to, out}`, or the same four as an array.
struct Job {
    std::string path;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string out;

    static Result<Job> from_arg(const Json& value);
    bool operator==(const Job&) const = default;
};

// The `jobs` argument of a batch: every job readable, else the first job's reason.
struct JobList {
    std::vector<Job> jobs;

    static Result<JobList> from_arg(const Json& value);
};

struct BatchJobResult {
    std::int64_t index = 0;
    std::string out;
    bool ok = false;
    std::optional<std::string> warn;
    std::optional<std::string> error;
};

template <class J>
void to_json(J& j, const BatchJobResult& r) {
    j = J{{"index", r.index}, {"out", r.out}, {"ok", r.ok}};
    j["warn"] = r.warn ? J(*r.warn) : J(nullptr);
    j["error"] = r.error ? J(*r.error) : J(nullptr);
}

// Renders a range; with `use_plan` the work folder's `plan.json` drives it. Answers the warnings.
Result<std::vector<std::string>> render_stabilized(const std::string& path, std::int64_t from, std::int64_t to,
                                                   const std::string& params, const std::string& out, bool use_plan,
                                                   const ProgressFn& progress);

using BatchProgressFn = std::function<void(std::int64_t index, std::int64_t done, std::int64_t total)>;
using BatchJobFn = std::function<void(const BatchJobResult&)>;

// Renders the jobs one after another without a plan, reporting each through `job_ended`; a cancel
// stops it before the next job.
void render_batch(const std::vector<Job>& jobs, const std::string& params, const BatchProgressFn& progress,
                  const BatchJobFn& job_ended);

// ---- Stabilization test ------------------------------------------------------------------------

// `stabtest` in the footage logger's cache folder (`<data dir>/Decupador/cache/stabtest`), which the
// page's local-file scope allows, so the screen plays the test video by its path. Creates nothing.
fs::path stabilization_test_dir();

using TestProgressFn = std::function<void(std::int64_t phase, std::int64_t done, std::int64_t total)>;

// Measures (or, for the range measured last, re-solves) in `folder`, makes `test_<n>.mp4` there and
// answers {attenuation, crop, from, reliability, reliable, to, video}.
Result<Json> run_stabilization_test(const std::string& path, std::int64_t from, std::int64_t to,
                                    const std::string& params, const fs::path& folder, const TestProgressFn& progress);

// ---- Commands ------------------------------------------------------------------------------------

// The stabilizer's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::stabilizer
