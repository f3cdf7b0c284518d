/*
 * Downloads one model into a `.part` file beside its final name and renames it once complete, so
 * the final name marks a finished model. A shared set of running ids refuses a second download of
 * the same model and also answers the status list. While data arrives, the progress callback sends
 * throttled events and polls the editor's cancel flag; a cancelled or broken run leaves through an
 * early return that does not delete the part, and the next call asks to resume from it.
 */
#include "editor/editor.h"

#include "base/files.h"
#include "base/guarded.h"
#include "base/text.h"
#include "platform/http.h"

#include "editor/internal.h"

#include <atomic>
#include <set>

#include <sys/stat.h>

namespace zrt::editor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto event_interval = std::chrono::milliseconds(250);
constexpr std::string_view model_event = "ed-model";
constexpr std::string_view paused_text = "download pausado: continua de onde parou na próxima vez";
constexpr std::string_view incomplete_text = "download incompleto: tente de novo (continua de onde parou)";

#ifdef ZRT_TEST_HOOKS
std::atomic<long> stall_for_tests{0};
#endif

std::chrono::seconds stall_limit() {
#ifdef ZRT_TEST_HOOKS
    if (long s = stall_for_tests.load(); s > 0) return std::chrono::seconds(s);
#endif
    return std::chrono::seconds(60);
}

// The models whose download runs now: two downloads of one model would write one `.part`.
Guarded<std::set<std::string, std::less<>>>& running_downloads() {
    // A function static is built on first use, once even with several threads calling.
    static Guarded<std::set<std::string, std::less<>>> running;
    return running;
}

// Holds a model's place among the running downloads for one call.
class DownloadTurn {
public:
    static std::optional<DownloadTurn> take(std::string_view id) {
        // Test and insert happen under one lock, so of two callers with the same id exactly one
        // sees true.
        bool taken = running_downloads().with_lock([&](auto& set) { return set.emplace(id).second; });
        if (!taken) return std::nullopt;
        return DownloadTurn(id);
    }
    // exchange leaves the source's id empty, which its destructor reads as holding nothing.
    // Without that, moving the turn into the optional would release the place while the download
    // still runs.
    DownloadTurn(DownloadTurn&& other) noexcept : m_id(std::exchange(other.m_id, {})) {}
    DownloadTurn& operator=(DownloadTurn&&) = delete;
    ~DownloadTurn() {
        if (m_id.empty()) return;
        running_downloads().with_lock([&](auto& set) { set.erase(m_id); });
    }

private:
    explicit DownloadTurn(std::string_view id) : m_id(id) {}
    std::string m_id;
};

std::uint64_t size_of(const fs::path& path) {
    struct stat st {};
    // A missing part counts as 0 bytes.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void send_progress(const EventSink& events, std::string_view id, std::uint64_t done, std::uint64_t total) {
    if (events) events(model_event, Json::array({id, done, total}));
}

}  // namespace

bool model_download_running(std::string_view id) {
    return running_downloads().with_lock([&](const auto& set) { return set.contains(id); });
}

#ifdef ZRT_TEST_HOOKS
void set_model_stall_for_tests(std::chrono::seconds stall) { stall_for_tests = static_cast<long>(stall.count()); }
#endif

Result<std::string> download_model(std::string_view id, const EventSink& events) {
    const auto* model = find_model(id);
    if (!model) return fail("modelo desconhecido");
    fs::path dir = models_dir();
    ZRT_TRY(create_dirs(dir));
    std::string file_name(model->file);
    fs::path target = dir / file_name;
    fs::path part = dir / (file_name + ".part");
    if (is_regular(target)) return std::string(model->what) + " já está baixado.";

    // The turn lives until the function returns, so every exit below frees the model's place,
    // failures included.
    auto turn = DownloadTurn::take(id);
    if (!turn) return fail(std::string(model->what) + " já está sendo baixado.");

    auto& cancelled = editor_jobs().cancel_flag();
    // A flag left set by an earlier cancel would stop this download before it began.
    cancelled = false;
    std::uint64_t have = size_of(part);

    platform::HttpRequest request;
    request.url = model_url(*model);
    request.limits.connect = std::chrono::seconds(15);
    request.limits.total = std::chrono::milliseconds(0);
    request.limits.stall = stall_limit();
    request.limits.redirects = 8;

    std::uint64_t done = have, total = 0;
    bool paused = false;
    std::optional<Clock::time_point> last_event;
    platform::DownloadOptions options;
    options.resume = true;
    options.on_progress = [&](const platform::DownloadProgress& progress) {
        done = progress.received;
        // An unknown total is sent as 0.
        total = progress.total.value_or(0);
        auto now = Clock::now();
        // The first chunk only starts the clock. With chunks at 0, 100, 260, 400 and 520 ms,
        // events go out at 260 and 520.
        if (!last_event) last_event = now;
        if (now - *last_event > event_interval) {
            send_progress(events, id, done, total);
            last_event = now;
        }
        // Cancelling takes effect at the next chunk. The separate mark lets the code after the
        // download tell a pause from a network failure.
        if (cancelled) {
            paused = true;
            return false;
        }
        return true;
    };

    if (cancelled) return fail(std::string(paused_text));
    auto fetched = platform::HttpAgent{}.download(request, part, options);
    // Tested before the result, since a stopped transfer must read as paused however the agent
    // reports it.
    if (paused) return fail(std::string(paused_text));
    if (!fetched) return fail("não consegui baixar " + file_name + " (" + fetched.error() + ")");
    const auto& response = fetched->response;
    if (!fetched->complete) {
        if (response.status < 200 || response.status > 299) return fail("não consegui baixar " + file_name + " (HTTP " + std::to_string(response.status) + ")");
        if (response.timed_out)
            return fail("a conexão caiu (" + response.interruption + "): continua de onde parou na próxima vez");
        // A body that ended before its announced length, however the connection ended.
        return fail(std::string(incomplete_text));
    }
    // A 416 for a part that already holds the whole model reports no chunk: it is complete as it is.
    done = fetched->size;

    std::error_code ec;
    // Both names share one folder, so the rename replaces no data by copying; if it fails, the
    // part stays where it was.
    fs::rename(part, target, ec);
    if (ec) return fail(path_text(target) + ": " + ec.message());
    // This last event is sent even when the download was too short for a throttled one. With the
    // total still 0, the larger value makes it done of done.
    send_progress(events, id, done, std::max(total, done));
    // Whole millions of bytes, rounded down: 190,999,999 shows as 190.
    return std::string(model->what) + " pronto (" + std::to_string(done / 1'000'000) + " MB).";
}

}  // namespace zrt::editor
