/*
 * Turns batch arguments into checked jobs and renders clips, singly or in sequence.
 * JobList::from_arg reads the whole list through Job::from_arg before anything is rendered, so one
 * bad entry refuses the batch. render_batch then passes its jobs to render_stabilized without a
 * plan and reports how they ended. A render holds the params lock until its executable ends, so
 * renders that share the work folder run one at a time.
 */
#include "stabilizer/stabilizer.h"

#include "base/files.h"
#include "stabilizer/internal.h"

#include <limits>
#include <mutex>
#include <shared_mutex>

namespace zrt::stabilizer {

namespace {

Result<std::string> text_member(const Json& value, const char* key) {
    if (!value.is_string()) return fail(std::string("job ") + key + " must be a string, but is " + value.type_name());
    return value.get<std::string>();
}

Result<std::int64_t> integer_member(const Json& value, const char* key) {
    // A JSON integer above the signed maximum is stored as unsigned and would wrap to a negative
    // on conversion: 9223372036854775807 passes, 9223372036854775808 is refused, and so is 5.0,
    // which is a float.
    bool fits = value.is_number_integer() &&
                !(value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    if (!fits) return fail(std::string("job ") + key + " must be an integer, but is " + value.dump());
    return value.get<std::int64_t>();
}

}  // namespace

Result<Job> Job::from_arg(const Json& value) {
    static constexpr const char* keys[] = {"path", "from", "to", "out"};
    // Both accepted shapes end up here in the order of `keys`, so the checks below are written
    // once; the pointers look into `value` and copy nothing.
    const Json* members[4] = {};
    if (value.is_array()) {
        if (value.size() != 4) return fail("a job array must hold exactly 4 elements, but holds " + std::to_string(value.size()));
        for (size_t i = 0; i < 4; ++i) members[i] = &value[i];
    } else if (value.is_object()) {
        // Looked up by name, so order does not matter and extra keys are ignored.
        for (size_t i = 0; i < 4; ++i) {
            auto it = value.find(keys[i]);
            if (it == value.end()) return fail(std::string("job missing required key ") + keys[i]);
            members[i] = &*it;
        }
    } else {
        return fail(std::string("a job must be an object or an array, but is ") + value.type_name());
    }
    Job job;
    job.path = ZRT_TRY(text_member(*members[0], keys[0]));
    job.from = ZRT_TRY(integer_member(*members[1], keys[1]));
    job.to = ZRT_TRY(integer_member(*members[2], keys[2]));
    job.out = ZRT_TRY(text_member(*members[3], keys[3]));
    return job;
}

Result<JobList> JobList::from_arg(const Json& value) {
    if (!value.is_array()) return fail(std::string("jobs must be an array, but is ") + value.type_name());
    JobList list;
    for (size_t i = 0; i < value.size(); ++i) {
        auto job = Job::from_arg(value[i]);
        // The position is zero-based: a text "x" as `from` in the second job gives `jobs[1]: job
        // from must be an integer, but is "x"`.
        if (!job) return fail("jobs[" + std::to_string(i) + "]: " + job.error());
        list.jobs.push_back(std::move(*job));
    }
    return list;
}

Result<std::vector<std::string>> render_stabilized(const std::string& path, std::int64_t from, std::int64_t to,
                                                   const std::string& params, const std::string& out, bool use_plan,
                                                   const ProgressFn& progress) {
    stabilizer_jobs().cancel_flag() = false;
    auto& files = work_files();
    std::lock_guard params_hold(files.params);
    // Locked only when a plan is used, and after params, which keeps the lock order.
    std::shared_lock plan_hold(files.plan, std::defer_lock);
    if (use_plan) plan_hold.lock();
    fs::path params_file = ZRT_TRY(write_params(params));
    std::vector<std::string> args{"render", path, "--from", std::to_string(from), "--to", std::to_string(to),
                                  "--params", params_file.string(), "--out", out};
    if (use_plan) args.insert(args.end(), {"--plan", (stabilizer_work_dir() / "plan.json").string()});
    return run_szrender(args, progress);
}

void render_batch(const std::vector<Job>& jobs, const std::string& params, const BatchProgressFn& progress,
                  const BatchJobFn& job_ended) {
    auto& cancelled = stabilizer_jobs().cancel_flag();
    cancelled = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // A job killed by a cancel is still reported as failed before the loop stops here; the
        // jobs after it get no report.
        if (cancelled) return;
        const Job& job = jobs[i];
        auto index = static_cast<std::int64_t>(i);
        fs::path folder = fs::path(job.out).parent_path();
        if (!folder.empty()) (void)create_dirs(folder);
        auto rendered = render_stabilized(job.path, job.from, job.to, params, job.out, false,
                                          [&](std::int64_t done, std::int64_t total) {
                                              if (progress) progress(index, done, total);
                                          });
        BatchJobResult result{.index = index, .out = job.out, .ok = rendered.ok(), .warn = {}, .error = {}};
        if (rendered) {
            // Further warnings are dropped: the result has room for one.
            if (!rendered->empty()) result.warn = rendered->front();
        } else {
            result.error = rendered.error();
        }
        if (job_ended) job_ended(result);
    }
}

}  // namespace zrt::stabilizer
