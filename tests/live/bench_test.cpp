/*
 * Measures the bench command against a fake After Effects peer: which frames it requests, how it
 * sums up their render times and which verdict it gives. A test scripts the peer with compositions
 * and optional render replies, runs the bench through run_bench or the command, then inspects the
 * result and the requests the peer recorded. The percentile helper is also tested alone, as the
 * verdict limits depend on how it rounds.
 */
#include "live/internal.h"
#include "live_fixture.h"
#include "support/answers.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::live;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class RelayoBench : public zrt::testing::LiveMachine {
protected:
    // A peer whose project holds composition 7 with `frames` frames at `fps`.
    std::unique_ptr<zrt::testing::FakeAePeer> peer_with(int frames, json renders = json(), json fps = 25) {
        // Several peers are started within one test, so the entries of earlier ones are cleared;
        // otherwise the bench could pick an instance that is already gone.
        fs::remove_all(activity("instances"));
        fs::create_directories(activity("instances"));
        // Composition 3 comes first with another rate and length, so a bench that took the first
        // entry instead of looking up id 7 would give wrong frames.
        json script{{"comps", json::array({{{"id", 3}, {"name", "outra"}, {"fps", 50}, {"frames", 5}},
                                          {{"id", 7}, {"name", "principal"}, {"fps", fps}, {"frames", frames}}})}};
        // A null value leaves the key out of the script instead of sending null to the peer.
        if (!renders.is_null()) script["renders"] = renders;
        return start_peer(script);
    }
    // The frames the peer was asked to render, in order.
    static std::vector<int> rendered(const zrt::testing::FakeAePeer& peer) {
        std::vector<int> frames;
        for (const auto& payload : peer.requests()) {
            // The end marker closes each payload and has to be cut off before the key and value
            // lines are parsed.
            auto map = parse_message(payload.substr(0, payload.size() - end_marker.size()));
            // The run also sends a request that is not a render, which must not be counted as a
            // frame.
            if (map["op"] == "render") frames.push_back(std::stoi(map["frame"]));
        }
        return frames;
    }
};

// Both ends are included, so range(0, 3) holds four frames; a start beyond the end gives an empty
// list.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST_F(RelayoBench, ClampsTheCountAndTheFirstFrame) {
    // The count is held between 4 and 96: 2 and -1 both become 4, and 500 becomes 96. The first
    // frame is held inside the composition, so -5 becomes 0, and 50 of 10 frames becomes 9. The
    // run then stops at the last frame: 48 frames from 8 in a composition of 10 leaves 8 and 9.
    const struct {
        std::int64_t from, count;
        int frames;
        std::vector<int> expected;
    } cases[] = {
        {0, 2, 200, range(0, 3)},     {0, 500, 200, range(0, 95)}, {8, 48, 10, {8, 9}},
        {-5, 4, 10, range(0, 3)},     {50, 48, 10, {9}},           {0, -1, 200, range(0, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.count));
        auto peer = peer_with(c.frames);
        auto r = run_bench(7, c.from, c.count);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(rendered(*peer), c.expected);
        EXPECT_EQ(r->frames, c.expected.size());
        EXPECT_EQ(r->comp_fps, 25);
        EXPECT_EQ(r->width, 1920);
    }
}

TEST_F(RelayoBench, OneConnectionServesTheRunAndTheRequestsCarryTheRenderKeys) {
    auto peer = peer_with(100);
    auto r = zrt::testing::call("bench", {{"item", 7}, {"from", 0}, {"count", 1000}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["frames"], 96);
    auto requests = peer->requests();
    // One request comes before the 96 renders, making 97. Numbering runs on through the whole
    // connection, so the first render carries req=2 and the last req=97.
    ASSERT_EQ(requests.size(), 97u);
    // Keys are in alphabetical order. The two checks leave a gap after client_pid, whose value
    // differs from run to run.
    EXPECT_THAT(requests[1], ::testing::StartsWith("alpha=premul\nclient=zyrntools\nclient_pid="));
    EXPECT_THAT(requests[1], ::testing::EndsWith("\ndepth=native\nframe=0\nitem=7\nop=render\nreq=2\ntimeout_ms=60000\n"
                                                 "unresponsive_ms=2500\nv=1\n\x1fRLEND\x1f"));
    EXPECT_THAT(requests[96], ::testing::HasSubstr("\nreq=97\n"));
    // Unlike the count, which is clamped, the first frame has no default: leaving it out is
    // refused.
    EXPECT_EQ(zrt::testing::rejection_of("bench", {{"item", 7}, {"count", 4}}),
              "invalid args `from` for command `bench`: command bench missing required key from");
}

TEST_F(RelayoBench, ResultsVerdictsAndRefusals) {
    const std::string real_time = "Tempo real: o After Effects principal sozinho já acompanha o play.";
    const std::string near = "Quase tempo real: com o render em segundo plano ligado e o projeto salvo, o play fica fluido.";
    const std::string cached = "Todos os frames já estavam prontos no cache do After Effects. Rode de novo depois de "
                               "editar a comp para medir o render real.";
    auto heavy = [](int factor) {
        return "Comp pesada: cada frame custa ~" + std::to_string(factor) +
               "x o tempo do play. O primeiro play fica lento e os seguintes saem da memória; mais cópias do AE "
               "(aba Desempenho) ou o modo Preview Leve no Resolve ajudam.";
    };
    // Makes one reply per time, with the numbers as text, as the protocol's key and value lines
    // carry them.
    auto ms = [](std::vector<const char*> values) {
        json list = json::array();
        for (auto v : values) list.push_back({{"ok", "1"}, {"render_ms", v}, {"width", "1280"}, {"height", "720"}});
        return list;
    };
    // The budget is the time of one frame, 40 ms at 25 fps. A p95 up to 80% of it (32) is real
    // time; otherwise a p50 up to 1.6 times it (64) is nearly so, and 65 is heavy with factor 2.
    // An fps of 0 falls back to 41.7 ms, which puts the first limit between 33.3 and 33.4. Times
    // such as 1 or 1.5, and missing or unreadable ones, count as cached and stay out of the
    // percentiles: in the last case only 50 remains.
    const struct {
        const char* what;
        json renders;
        json fps;
        std::string verdict;
        double p50, p95;
        std::uint64_t cache;
    } cases[] = {
        {"all cached", ms({"1"}), 25, cached, 0, 0, 4},
        {"p95 32 at 25 fps", ms({"10", "20", "30", "32"}), 25, real_time, 30, 32, 0},
        {"p95 33, p50 64", ms({"33", "64", "64", "1.5"}), 25, near, 64, 64, 1},
        {"p50 65", ms({"65", "65", "65", "65"}), 25, heavy(2), 65, 65, 0},
        {"p50 exactly two budgets", ms({"80", "80", "80", "80"}), 25, heavy(2), 80, 80, 0},
        {"fps 0 budget 41.7", ms({"33.3", "33.3", "33.3", "33.3"}), 0, real_time, 33.3, 33.3, 0},
        {"fps 0, just above", ms({"33.4", "33.4", "33.4", "33.4"}), 0, near, 33.4, 33.4, 0},
        {"fps missing", ms({"34", "34", "34", "34"}), "", near, 34, 34, 0},
        {"missing and unreadable times", json::array({{{"ok", "1"}}, {{"ok", "1"}, {"render_ms", "x"}}, {{"ok", "1"}, {"render_ms", "nan"}}, {{"ok", "1"}, {"render_ms", "50"}}}), 25, near, 50, 50, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = peer_with(100, c.renders, c.fps);
        auto r = run_bench(7, 0, 4);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->verdict, c.verdict);
        EXPECT_DOUBLE_EQ(r->render_p50_ms, c.p50);
        EXPECT_DOUBLE_EQ(r->render_p95_ms, c.p95);
        EXPECT_EQ(r->from_cache, c.cache);
        // Cached frames still count as frames of the run, even when the percentiles leave them
        // out.
        EXPECT_EQ(r->frames, 4u);
        // This rate comes from elapsed time, so only its sign can be checked.
        EXPECT_GT(r->fps_measured, 0);
    }

    // The second reply has an unreadable width and no height, and neither may overwrite the size
    // already known.
    auto keeps = peer_with(100, json::array({{{"ok", "1"}, {"render_ms", "5"}, {"width", "640"}, {"height", "360"}},
                                             {{"ok", "1"}, {"render_ms", "5"}, {"width", "x"}}}));
    auto kept = run_bench(7, 0, 4);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->width, 640) << "a reply without a readable width keeps the one before";
    EXPECT_EQ(kept->height, 360);

    // A refused frame fails the whole run, even after an earlier frame succeeded. The message
    // joins code and error with a colon, so a missing error leaves "CODE: " with nothing after it.
    // Item 8 is in neither scripted composition and is refused with its own text.
    const struct {
        const char* what;
        json renders;
        std::int64_t item;
        std::string error;
    } refusals[] = {
        {"code without error", json::array({{{"ok", "0"}, {"code", "CODE"}}}), 7, "CODE: "},
        {"code and error", json::array({{{"ok", "1"}}, {{"ok", "0"}, {"code", "E7"}, {"error", "sem memória"}}}), 7, "E7: sem memória"},
        {"no such composition", json(), 8, "composição não encontrada no projeto aberto"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        auto peer = peer_with(100, c.renders);
        EXPECT_EQ(run_bench(c.item, 0, 4).error(), c.error);
    }
}

// The index is q times (n - 1), rounded, in the sorted values. For two values 0.5 * 1 rounds up to
// 1, giving 30 rather than 10; for five, 0.5 * 4 = 2 gives 3. An empty list answers 0.
TEST(RelayoPercentile, RoundsTheIndexHalfAwayFromZero) {
    std::vector<double> two{30, 10};
    EXPECT_EQ(percentile(two, 0.5), 30);
    EXPECT_EQ(percentile(two, 0.95), 30);
    std::vector<double> none;
    EXPECT_EQ(percentile(none, 0.5), 0);
    std::vector<double> five{5, 4, 3, 2, 1};
    EXPECT_EQ(percentile(five, 0.5), 3);
}
