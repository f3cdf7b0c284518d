/*
 * Asks the renderer for clip facts, plans and preview pictures, which come back through its
 * standard output or files in the work folder. Measuring writes plan.json, resolving updates that
 * plan for new parameters, and previews read it, so a measurement has to come first. The locks
 * keep a plan from changing while another run uses it.
 */
#include "stabilizer/stabilizer.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "stabilizer/internal.h"

#include <mutex>
#include <shared_mutex>

namespace zrt::stabilizer {

Result<Json> clip_info(const std::string& path) {
    auto run = ZRT_TRY(run_szrender_sync({"info", path}));
    return parse_json(trim(run.out));
}

Result<std::string> measure_plan(const std::string& path, std::int64_t from, std::int64_t to, const std::string& params,
                                 const ProgressFn& progress) {
    // Cleared before waiting for the locks, so a cancel that arrives during the wait is not erased
    // here.
    stabilizer_jobs().cancel_flag() = false;
    auto& files = work_files();
    std::lock_guard params_hold(files.params);
    std::unique_lock plan_hold(files.plan);
    fs::path params_file = ZRT_TRY(write_params(params));
    fs::path plan = stabilizer_work_dir() / "plan.json";
    std::error_code ec;
    // With the old plan gone, a run that writes none ends in a read error instead of answering
    // stale data.
    fs::remove(plan, ec);
    ZRT_TRY(run_szrender({"plan", path, "--from", std::to_string(from), "--to", std::to_string(to), "--params",
                          params_file.string(), "--out", plan.string()},
                         progress));
    return read_file(plan);
}

Result<std::string> resolve_plan(const std::string& params) {
    auto& files = work_files();
    std::lock_guard params_hold(files.params);
    // Exclusive, since the executable rewrites the plan in place while previews and renders may
    // want to read it.
    std::unique_lock plan_hold(files.plan);
    fs::path params_file = ZRT_TRY(write_params(params));
    fs::path plan = stabilizer_work_dir() / "plan.json";
    auto run = ZRT_TRY(run_szrender_sync({"resolve", "--plan", plan.string(), "--params", params_file.string()}));
    // Exit codes say nothing here, but a killed executable may have left the old plan or half a new one.
    if (!run.status.exited) return fail("o Stabilizer parou com erro");
    return read_file(plan);
}

Result<std::string> preview_frame(const std::string& path, std::int64_t frame, std::int64_t maxw, bool original) {
    auto& files = work_files();
    // Shared, so several readers of the plan can run together while measuring and resolving wait.
    std::shared_lock plan_hold(files.plan);
    // Two previews of one kind would share one file: each answers only the picture its own run wrote.
    std::lock_guard picture_hold(original ? files.original_picture : files.stabilized_picture);
    fs::path work = stabilizer_work_dir();
    fs::path picture = work / (original ? "prev_a.jpg" : "prev_b.jpg");
    std::error_code ec;
    fs::remove(picture, ec);
    std::vector<std::string> args{"preview", path, "--plan", (work / "plan.json").string(), "--frame",
                                  std::to_string(frame), "--out", picture.string(), "--maxw", std::to_string(maxw)};
    if (original) args.push_back("--original");
    ZRT_TRY(run_szrender_sync(args));
    auto bytes = ZRT_TRY(read_file(picture));
    return base64_encode(bytes);
}

}  // namespace zrt::stabilizer
