#pragma once

#include "base/json.h"
#include "base/owned.h"
#include "base/result.h"
#include "services/command.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zrt::live {

namespace fs = std::filesystem;

// Relayo's performance settings, in the order of their JSON keys.
struct Config {
    std::string workers = "auto";
    std::uint64_t cache_max_mb = 0;
    bool background = true;
    std::uint32_t worker_idle_min = 5;
    std::uint32_t ram_reserve_gb = 0;
    bool playback_f16 = true;
    bool main_prefetch = true;
    bool disk_cache = true;
    std::uint32_t disk_cache_gb = 50;

    // The `config` argument of set_config: an object (missing keys take defaults) or an array
    // in field order. Fails with the reason that the argument error quotes.
    static Result<Config> from_arg(const Json& value);

    bool operator==(const Config&) const = default;
};

template <class J>
void to_json(J& j, const Config& c) {
    j = J{{"workers", c.workers},           {"cache_max_mb", c.cache_max_mb},   {"background", c.background},
          {"worker_idle_min", c.worker_idle_min}, {"ram_reserve_gb", c.ram_reserve_gb}, {"playback_f16", c.playback_f16},
          {"main_prefetch", c.main_prefetch}, {"disk_cache", c.disk_cache},     {"disk_cache_gb", c.disk_cache_gb}};
}

using KvMap = std::map<std::string, std::string>;

// `<home>/Library/Application Support/Halvenor/Relayo`, whatever ZRT_DATA_DIR says.
fs::path relayo_activity_dir();
fs::path relayo_config_path();

Config default_relayo_config();
Result<Config> parse_config_arg(const Json& value);

// Settings codec: `key=value` lines, both trimmed, later lines win; missing, unreadable or
// non-UTF-8 files read as empty.
KvMap read_kv_file(const fs::path& path);
std::string write_kv_text(const KvMap& map);
bool read_config_flag(const KvMap& map, const std::string& key, bool fallback);
Config read_relayo_config();

// Message codec: untrimmed `key=value` lines with %0A, %0D and %25 escapes in values.
KvMap parse_message(std::string_view text);
std::string encode_message(const KvMap& map);

// Merges the settings into config.txt (written whole through a new config.tmp.<random>).
// Fails with "valor de workers inválido", or when an existing config.txt cannot be read or is not
// UTF-8 (nothing written either way), or with the system's error text.
Result<void> save_relayo_config(Config config);

// Raises the `flush` counter of config.txt by one. Fails, writing nothing, when an existing
// config.txt cannot be read or is not UTF-8; otherwise with the system's error text.
Result<void> request_memory_flush();

// Creates and opens Relayo's logs folder. Fails with the opener's error text.
Result<void> open_relayo_logs();

// ---- The socket to the After Effects plug-in -------------------------------------------------

// The 7 bytes that end every payload, both ways.
inline constexpr std::string_view end_marker = "\x1fRLEND\x1f";
// The largest reply payload accepted (64 MiB).
inline constexpr std::uint32_t reply_limit = 67'108'864;

// `$TMPDIR` (or "/tmp") without trailing "/", joined with "hvrl-<uid>"; "/tmp/hvrl-<uid>" when that
// text would be 81 bytes or longer.
std::string socket_dir();

using Deadline = std::chrono::steady_clock::time_point;

// One open connection to one After Effects instance, owned by one thread. Every read and write
// on it gives up at its deadline, so a silent plug-in never holds its thread longer.
class AeConnection {
public:
    AeConnection(UniqueFd fd, Deadline deadline) : m_fd(std::move(fd)), m_deadline(deadline) {}
    int fd() const { return m_fd.get(); }
    Deadline deadline() const { return m_deadline; }
    std::uint64_t next_request() { return ++m_requests; }

private:
    UniqueFd m_fd;
    Deadline m_deadline;
    std::uint64_t m_requests = 0;
};

// Connects to `<socket_dir>/ae.<pid>.sock`, and only to a peer that runs as this user. Fails with
// "não foi possível conectar ao After Effects (<reason>)".
Result<AeConnection> connect_ae_instance(std::uint32_t pid, Deadline deadline);

// One request and its reply: the counter goes up, "v", "req", "client", "client_pid" and
// "timeout_ms" are set, one frame goes out and one comes back. Fails with "envio falhou: …",
// "leitura falhou: …", "resposta grande demais", "resposta incompleta", or, past the connection's
// deadline, "o After Effects não respondeu a tempo".
Result<KvMap> ae_request(AeConnection& connection, KvMap message, std::uint64_t timeout_ms);

// ---- Instances, compositions and the benchmark ---------------------------------------------------

inline constexpr std::string_view no_ae_text = "abra o After Effects (com o Relayo instalado) para usar esta função";
inline constexpr std::string_view no_answer_text = "o After Effects não respondeu a tempo";

struct AeInstance {
    std::uint32_t pid = 0;
    std::string project_name;
};

// The interactive After Effects whose instance file was met last among the live ones. Fails with
// the "abra o After Effects…" text.
Result<AeInstance> find_main_ae_instance();

struct CompInfo {
    std::int64_t id = 0;
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
    std::int64_t frames = 0;
};

template <class J>
void to_json(J& j, const CompInfo& c) {
    j = J{{"id", c.id},         {"name", c.name}, {"width", c.width},
          {"height", c.height}, {"fps", c.fps},   {"frames", c.frames}};
}

struct CompsReport {
    std::string project;
    std::vector<CompInfo> comps;
};

template <class J>
void to_json(J& j, const CompsReport& r) {
    J comps = J::array();
    for (const auto& c : r.comps) comps.push_back(c);
    j = J{{"project", r.project}, {"comps", std::move(comps)}};
}

// The compositions of the main instance's project, sorted by lower-cased name. Fails with the
// instance's, the socket's or the plug-in's text, or "o After Effects não respondeu a tempo" after 8 s.
Result<CompsReport> list_project_comps();

// The compositions of a "list_comps" reply, in reply order (at most as many as the reply has entries).
std::vector<CompInfo> comps_from_reply(const KvMap& reply);

struct BenchResult {
    std::uint64_t frames = 0;
    double fps_measured = 0;
    double comp_fps = 0;
    double render_p50_ms = 0;
    double render_p95_ms = 0;
    std::uint64_t from_cache = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string verdict;
};

template <class J>
void to_json(J& j, const BenchResult& b) {
    j = J{{"frames", b.frames},
          {"fps_measured", b.fps_measured},
          {"comp_fps", b.comp_fps},
          {"render_p50_ms", b.render_p50_ms},
          {"render_p95_ms", b.render_p95_ms},
          {"from_cache", b.from_cache},
          {"width", b.width},
          {"height", b.height},
          {"verdict", b.verdict}};
}

// The element at q × (len − 1), rounded half away from zero, of the sorted samples; 0 for none.
double percentile(std::vector<double>& samples, double q);

// The verdict for the measured samples at the composition's frame rate (0: 41.7 ms per frame).
std::string bench_verdict(const std::vector<double>& samples, double p50, double p95, double fps);

// Renders `count` (clamped to 4..96) frames of composition `item` from frame `from`, one at a
// time, in the main After Effects. Fails with the instance's or socket's text, "composição não
// encontrada no projeto aberto", "<code>: <error>" for a refused frame, or the no-answer text
// after 180 s.
Result<BenchResult> run_bench(std::int64_t item, std::int64_t from, std::int64_t count);

#ifdef ZRT_TEST_HOOKS
// Replaces the signal-0 probe: answers 0 for a live process, else the errno kill(2) would give.
// An empty function restores kill(2).
void set_process_probe_for_tests(std::function<int(pid_t)> probe);
// Shortens (or, with nothing, restores) the 8 s and 180 s waits for After Effects. Without one set
// here, a program whose $ZRT_TEST_AE_WAIT_MS holds a number waits that long.
void set_ae_wait_for_tests(std::optional<std::chrono::milliseconds> wait);
#endif

// ---- Runtime status ---------------------------------------------------------------------------

struct RelayoRuntime {
    bool ae_running = false;
    bool resolve_running = false;
    std::string ae_service = "inativo";
    bool davinci_connected = false;
    std::uint32_t workers = 0;
    std::uint64_t frames_served = 0;
    std::string idle_cache;
    std::string last_error;
};

template <class J>
void to_json(J& j, const RelayoRuntime& r) {
    j = J{{"ae_running", r.ae_running},
          {"resolve_running", r.resolve_running},
          {"ae_service", r.ae_service},
          {"davinci_connected", r.davinci_connected},
          {"workers", r.workers},
          {"frames_served", r.frames_served},
          {"idle_cache", r.idle_cache},
          {"last_error", r.last_error}};
}

// From one read of the process list and the activity folder's instance and status files. Never
// fails: whatever cannot be read keeps its default.
RelayoRuntime read_relayo_runtime();

// ---- Installation and removal -----------------------------------------------------------------

// The package the plug-ins come from: the newest download of "relayo" when the backend is set,
// else the "payload" folder beside the program.
fs::path relayo_payload_dir();

// Copies the plug-in into every After Effects, its panel where that version has preferences, and
// the OpenFX bundle into Resolve when found (one administrator prompt). Fails with the running
// hosts' text, "pacote incompleto: falta <item>", "Nenhum After Effects encontrado em
// /Applications.", or the copy's or the elevated job's text.
Result<std::string> install_relayo(const fs::path& package);

// Removes everything install_relayo puts in place ("Relayo removido."). Fails as install_relayo.
Result<std::string> uninstall_relayo(const fs::path& package);

// ---- Events, state and report ------------------------------------------------------------------

struct RelayoEvent {
    std::string time;
    std::string source;
    std::string text;
    std::string kind;
};

template <class J>
void to_json(J& j, const RelayoEvent& e) {
    j = J{{"time", e.time}, {"source", e.source}, {"text", e.text}, {"kind", e.kind}};
}

// The newest `limit` events of the six newest plug-in logs of the last day, newest first.
std::vector<RelayoEvent> collect_recent_events(size_t limit);

// The last `n` bytes of the file as UTF-8 text (invalid sequences replaced); empty when unreadable.
std::string read_file_tail(const fs::path& path, size_t n);

// The screen's first read: versions, hosts, runtime and settings.
Json relayo_state(std::string_view launcher_version, const fs::path& package);

// The support report, one line per part, each ending with LF.
std::string build_relayo_report(std::string_view launcher_version, const fs::path& package);

// Command bodies.
Result<void> set_config(Config config);
Result<void> flush_memory();
Result<void> open_logs();
Result<Json> get_state(std::string_view launcher_version);
Result<std::string> report(std::string_view launcher_version);
Result<std::string> install();
Result<std::string> uninstall();
Result<CompsReport> list_comps();
Result<BenchResult> bench(std::int64_t item, std::int64_t from, std::int64_t count);
Result<std::vector<RelayoEvent>> recent_events();
Result<Json> conflicts();
Result<RelayoRuntime> get_runtime();

// The Relayo host bridge's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::live
