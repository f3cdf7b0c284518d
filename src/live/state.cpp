/*
 * Gathers versions, installations, runtime status and settings into two views, JSON for the screen
 * and plain text for support. Both draw on the same readers but call them afresh each time, so a
 * state and a report taken one after the other can differ. The command bodies at the end are thin
 * adapters that fill in fixed arguments and wrap plain values in a Result.
 */
#include "live/internal.h"

#include "ops/ops.h"

namespace zrt::live {

namespace {

const char* yes_no(bool value) { return value ? "true" : "false"; }

}  // namespace

Json relayo_state(std::string_view launcher_version, const fs::path& package) {
    // Starting from an array makes a search that finds nothing give [] and not null.
    Json after_effects = Json::array();
    for (const auto& install : ops::find_after_effects(package)) after_effects.push_back(install);
    return Json{{"launcher_version", std::string(launcher_version)},
                {"payload_version", ops::read_payload_version(package)},
                {"after_effects", std::move(after_effects)},
                {"resolve", ops::find_resolve(package)},
                {"runtime", read_relayo_runtime()},
                {"config", read_relayo_config()}};
}

std::string build_relayo_report(std::string_view launcher_version, const fs::path& package) {
    std::string out = "ZyrnTools " + std::string(launcher_version) + " \u2014 Relayo " + ops::read_payload_version(package) + "\n";
    for (const auto& a : ops::find_after_effects(package))
        out += a.name + ": plugin " + a.plugin_state + ", painel " + a.panel_state + "\n";
    // The Resolve line is written even when it is not found, whereas After Effects gets one line
    // per installation and none when there are none.
    auto r = ops::find_resolve(package);
    out += r.name + " " + r.version + " (encontrado: " + yes_no(r.found) + "): OFX " + r.ofx_state + ", painel " +
           r.panel_state + "\n";
    // One snapshot serves both the status line and the error line, so the two agree.
    auto rt = read_relayo_runtime();
    out += std::string("AE aberto: ") + yes_no(rt.ae_running) + " | serviço: " + rt.ae_service +
           " | DaVinci conectado: " + yes_no(rt.davinci_connected) + " | workers: " + std::to_string(rt.workers) +
           " | frames entregues: " + std::to_string(rt.frames_served) + " | cache ocioso: " + rt.idle_cache + "\n";
    // Present only when the snapshot kept an error, that is, one from a live process and less than
    // 60 s old.
    if (!rt.last_error.empty()) out += "Último erro: " + rt.last_error + "\n";
    // The line shows seven of the nine settings; background and worker_idle_min do not appear.
    auto c = read_relayo_config();
    out += "Config: workers=" + c.workers + " cache_max_mb=" + std::to_string(c.cache_max_mb) +
           " ram_reserve_gb=" + std::to_string(c.ram_reserve_gb) + " playback_f16=" + yes_no(c.playback_f16) +
           " main_prefetch=" + yes_no(c.main_prefetch) + " disk_cache=" + yes_no(c.disk_cache) +
           " disk_cache_gb=" + std::to_string(c.disk_cache_gb) + "\n";
    return out;
}

// The package folder is looked up on each call, so the answer follows a package that changes while
// the program runs.
Result<Json> get_state(std::string_view launcher_version) { return relayo_state(launcher_version, relayo_payload_dir()); }
Result<std::string> report(std::string_view launcher_version) {
    return build_relayo_report(launcher_version, relayo_payload_dir());
}
Result<CompsReport> list_comps() { return list_project_comps(); }
Result<BenchResult> bench(std::int64_t item, std::int64_t from, std::int64_t count) { return run_bench(item, from, count); }
// The page passes no limit; 40 is the most it gets.
Result<std::vector<RelayoEvent>> recent_events() { return collect_recent_events(40); }
// No conflict is ever detected yet: the list stays empty in every state.
Result<Json> conflicts() { return Json::array(); }
Result<RelayoRuntime> get_runtime() { return read_relayo_runtime(); }

}  // namespace zrt::live
