/*
 * Builds a status snapshot of the host programs and the plug-in by joining one process listing
 * with small key=value files from two folders. Each folder is read into maps, maps whose pid is
 * not in the listing are dropped, and the rest are folded into one result. No state is kept here
 * between calls and no error is reported, so unreadable input leaves defaults in place.
 */
#include "live/internal.h"

#include "ops/ops.h"
#include "platform/process_list.h"

#include <algorithm>

namespace zrt::live {

namespace {

// Every file of a folder in listing order with its settings-codec entries; none when it cannot
// be listed.
std::vector<KvMap> read_folder_entries(const fs::path& dir) {
    std::vector<KvMap> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing that fails midway keeps the entries read so far.
        if (ec) break;
        entries.push_back(read_kv_file(it->path()));
    }
    return entries;
}

}  // namespace

RelayoRuntime read_relayo_runtime() {
    // One read of the process list serves the two running flags and the liveness of the files.
    auto processes = platform::list_processes();
    auto hosts = ops::running_hosts(processes);
    std::vector<pid_t> pids;
    pids.reserve(processes.size());
    for (const auto& p : processes) pids.push_back(p.pid);
    // A missing, unparsable or zero pid counts as dead, so files left behind by an ended process
    // add nothing.
    auto live = [&](const KvMap& entry) {
        const std::string* text = find_value(entry, "pid");
        auto pid = text ? read_u32(*text) : std::nullopt;
        return pid && *pid > 0 && std::find(pids.begin(), pids.end(), static_cast<pid_t>(*pid)) != pids.end();
    };

    RelayoRuntime r;
    r.ae_running = hosts.ae_running;
    r.resolve_running = hosts.resolve_running;
    for (const auto& entry : read_folder_entries(instances_dir())) {
        if (!live(entry)) continue;
        // Two live workers and one live entry without a role give workers = 2 and "ativo".
        if (const std::string* role = find_value(entry, "role"); role && *role == "worker")
            ++r.workers;
        else
            r.ae_service = "ativo";
    }
    for (const auto& entry : read_folder_entries(status_dir())) {
        if (!live(entry)) continue;
        if (const std::string* v = find_value(entry, "davinci_connections"); v && read_u32(*v).value_or(0) > 0)
            r.davinci_connected = true;
        // Counts add up over the live files, while idle_cache and last_error keep the value met
        // last, in a listing order that the library leaves unspecified.
        if (const std::string* v = find_value(entry, "frames_served")) r.frames_served += read_u64(*v).value_or(0);
        if (const std::string* v = find_value(entry, "idle_cache")) r.idle_cache = *v;
        const std::string* age_text = find_value(entry, "last_error_ms_ago");
        // -1 marks an absent or unreadable age and fails the range test below: an error aged 59999
        // ms is kept, one aged 60000 ms is not.
        double age = age_text ? read_f64(*age_text).value_or(-1) : -1;
        const std::string* error = find_value(entry, "last_error");
        if (error && !error->empty() && age >= 0 && age < 60000) r.last_error = *error;
    }
    return r;
}

}  // namespace zrt::live
