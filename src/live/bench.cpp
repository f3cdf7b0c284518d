/*
 * Measures how fast After Effects renders a composition and words the result as advice. A run
 * finds the main instance, looks the composition up in its list, then requests consecutive frames
 * one at a time over a single connection. Frames that come back almost at once count as cache hits
 * and stay out of the percentiles, which are compared with the time one frame has during playback.
 * One failed request ends the whole run without a partial result.
 */
#include "live/internal.h"

#include <algorithm>
#include <cmath>

namespace zrt::live {

namespace {

constexpr std::chrono::milliseconds bench_wait{180'000};
constexpr std::int64_t fewest_frames = 4;
constexpr std::int64_t most_frames = 96;
constexpr std::uint64_t render_timeout_ms = 60'000;
constexpr double cache_hit_ms = 2;
// Milliseconds per frame when the composition's rate is missing or zero; about 24 frames per
// second.
constexpr double fallback_budget_ms = 41.7;
constexpr double real_time_share = 0.8;
constexpr double near_real_time_share = 1.6;
constexpr double shortest_elapsed_s = 0.001;

std::string value_or_empty(const KvMap& reply, const std::string& key) {
    const std::string* v = find_value(reply, key);
    return v ? *v : std::string();
}

struct CompTiming {
    double fps = 0;
    std::int64_t frames = 0;
};

// The last entry of the list whose id is `item`; frames 0 when none is.
CompTiming find_comp(const KvMap& reply, std::int64_t item) {
    const std::string* count_text = find_value(reply, "comps");
    std::uint64_t count = count_text ? read_u64(*count_text).value_or(0) : 0;
    // The count comes from the reply, so it is capped by the number of keys there: each listed
    // entry needs at least its id key, and a huge count cannot keep the loop running.
    count = std::min<std::uint64_t>(count, reply.size());
    CompTiming found;
    for (std::uint64_t j = 0; j < count; ++j) {
        std::string prefix = "c" + std::to_string(j) + ".";
        const std::string* id_text = find_value(reply, prefix + "id");
        auto id = id_text ? read_i64(*id_text) : std::nullopt;
        if (!id || *id != item) continue;
        const std::string* fps = find_value(reply, prefix + "fps");
        found.fps = fps ? read_f64(*fps).value_or(0) : 0;
        const std::string* frames = find_value(reply, prefix + "frames");
        found.frames = frames ? read_i64(*frames).value_or(0) : 0;
    }
    return found;
}

Result<BenchResult> bench_comp(std::uint32_t pid, std::int64_t item, std::int64_t from, std::int64_t count,
                               Deadline deadline) {
    auto connection = ZRT_TRY(connect_ae_instance(pid, deadline));
    auto list = ZRT_TRY(ae_request(connection, {{"op", "list_comps"}}, 5000));
    auto comp = find_comp(list, item);
    if (comp.frames <= 0) return fail("composição não encontrada no projeto aberto");
    // In a composition of 100 frames, a start of 95 with a count of 10 renders the 5 frames 95 to
    // 99; a start of 500 becomes 99 and renders one frame.
    std::int64_t start = std::clamp<std::int64_t>(from, 0, comp.frames - 1);
    std::int64_t n = std::min(comp.frames - start, count);

    BenchResult result;
    std::vector<double> samples;
    // Every answered frame is either a hit or a sample: times of 1.2, 35, none and 48 ms give 2
    // hits and the samples 35 and 48.
    std::uint64_t hits = 0;
    auto began = std::chrono::steady_clock::now();
    for (std::int64_t k = 0; k < n; ++k) {
        KvMap request{{"op", "render"},      {"item", std::to_string(item)},  {"frame", std::to_string(start + k)},
                      {"alpha", "premul"},   {"depth", "native"},             {"unresponsive_ms", "2500"}};
        auto reply = ZRT_TRY(ae_request(connection, std::move(request), render_timeout_ms));
        const std::string* ok = find_value(reply, "ok");
        if (!ok || *ok != "1") return fail(value_or_empty(reply, "code") + ": " + value_or_empty(reply, "error"));
        const std::string* ms_text = find_value(reply, "render_ms");
        auto ms = ms_text ? read_f64(*ms_text) : std::nullopt;
        // A time that cannot be ordered (not a number) counts as a hit, like a missing one.
        if (!ms || std::isnan(*ms) || *ms < cache_hit_ms)
            ++hits;
        else
            samples.push_back(*ms);
        // The size is that of the last reply with a readable value; a reply without one keeps the
        // earlier size.
        if (const std::string* w = find_value(reply, "width"); w && read_i64(*w)) result.width = *read_i64(*w);
        if (const std::string* h = find_value(reply, "height"); h && read_i64(*h)) result.height = *read_i64(*h);
    }
    // Wall time of the whole loop, so the measured rate includes cache hits and the cost of each
    // request, unlike the percentiles.
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    result.frames = std::max<std::uint64_t>(samples.size() + hits, 1);
    // percentile sorts the list it is given, so the first call works on a copy.
    auto copy = samples;
    result.render_p50_ms = percentile(copy, 0.5);
    result.render_p95_ms = percentile(samples, 0.95);
    result.verdict = bench_verdict(samples, result.render_p50_ms, result.render_p95_ms, comp.fps);
    result.fps_measured = double(result.frames) / std::max(elapsed, shortest_elapsed_s);
    result.comp_fps = comp.fps;
    result.from_cache = hits;
    return result;
}

}  // namespace

// Sorts `samples` in place and answers a measured value, without interpolating between neighbours.
// For 10 samples, q 0.95 gives 0.95 * 9 = 8.55, rounded to index 9, the largest; q 0.5 gives 4.5,
// rounded up to index 5. An empty list answers 0.
double percentile(std::vector<double>& samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto index = static_cast<size_t>(std::round(q * double(samples.size() - 1)));
    return samples[std::min(index, samples.size() - 1)];
}

std::string bench_verdict(const std::vector<double>& samples, double p50, double p95, double fps) {
    if (samples.empty())
        return "Todos os frames já estavam prontos no cache do After Effects. Rode de novo depois de editar a comp "
               "para medir o render real.";
    // At 25 fps the budget is 40 ms: real time needs a p95 of at most 32 ms, nearly real time a
    // p50 of at most 64 ms. The stricter test looks at the slow frames, the looser one at the
    // typical frame.
    double budget = fps > 0 ? 1000 / fps : fallback_budget_ms;
    if (p95 <= real_time_share * budget) return "Tempo real: o After Effects principal sozinho já acompanha o play.";
    if (p50 <= near_real_time_share * budget)
        return "Quase tempo real: com o render em segundo plano ligado e o projeto salvo, o play fica fluido.";
    // Rounded up, so 100 ms against a 40 ms budget is 2.5 and reads as 3. The test above has
    // already returned for ratios up to 1.6, so the text says at least 2.
    auto factor = static_cast<long long>(std::ceil(p50 / budget));
    return "Comp pesada: cada frame custa ~" + std::to_string(factor) +
           "x o tempo do play. O primeiro play fica lento e os seguintes saem da memória; mais cópias do AE (aba "
           "Desempenho) ou o modo Preview Leve no Resolve ajudam.";
}

Result<BenchResult> run_bench(std::int64_t item, std::int64_t from, std::int64_t count) {
    auto instance = ZRT_TRY(find_main_ae_instance());
    // A count of 0 or less becomes 4 and 1000 becomes 96; a short composition can still yield
    // fewer than 4 frames.
    std::int64_t frames = std::clamp(count, fewest_frames, most_frames);
    // The work captures its values by copy and so holds no reference to this call's variables.
    return answer_within<BenchResult>(ae_wait(bench_wait), [pid = instance.pid, item, from, frames](Deadline deadline) {
        return bench_comp(pid, item, from, frames, deadline);
    });
}

}  // namespace zrt::live
