// Effect studio without a page: render progress lines turned into progress reports and into
// events per second, against the fake executable writing the same lines to /dev/null; and a
// 960-px preview's round trip against reading its PNG directly. See bench/fxkit/README.md.
#include "base/base64.h"
#include "base/files.h"
#include "fxkit/fxkit.h"
#include "main/dispatch.h"
#include "platform/process.h"
#include "services/events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zrt;
using Clock = std::chrono::steady_clock;

namespace {

// Used both to write the scenario and to check the counts, so the two can't drift apart.
constexpr long lines = 200000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Needs at least one value; an even count gives the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits for the callback's answer, so a time taken around this covers the whole trip through the
// dispatcher and back.
Result<Json> call(std::string_view name, const Json& args) {
    std::promise<Result<Json>> promise;
    auto future = promise.get_future();
    main::handle_call(name, args, [&](Result<Json> r) { promise.set_value(std::move(r)); });
    return future.get();
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "results differ: %s\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_fxkit <fake_tool> <work folder> <png> [runs]\n");
        return 2;
    }
    fs::path fake = argv[1], work = argv[2], png = argv[3];
    int runs = argc > 4 ? std::atoi(argv[4]) : 5;

    fs::remove_all(work / "pkg");
    fs::create_directories(work / "pkg");
    // The link stores fake as it was given, and a relative target is resolved from the pkg folder,
    // so the argument should be an absolute path.
    fs::create_symlink(fake, work / "pkg/zcrender");
    // The render step list emits the progress lines and then one closing line; the preview list
    // hands back the PNG given on the command line, which lets its answer be compared with the
    // file.
    Json scenario = {{"render", {{"steps", Json::array({{{"progress", lines}}, {{"out", "done \n"}}})}}},
                     {"preview", {{"steps", Json::array({{{"copy_to_out", png.string()}}})}}}};
    (void)write_file_atomic(work / "pkg/fake_tool.json", scenario.dump());
    ::setenv("ZRT_ZYRNCAMERA_PAYLOAD", (work / "pkg").c_str(), 1);
    ::setenv("ZRT_DATA_DIR", (work / "data").c_str(), 1);

    std::atomic<long> events{0};
    // Counts events of every name, so the later comparison with lines also fails if a render
    // raises anything besides its progress.
    services::set_event_sink([&](std::string, Json) { ++events; });

    Json render_args = {{"path", "/clip.mov"}, {"params", "{}"}, {"sets", Json::array()},
                        {"out", (work / "out.mp4").string()}, {"format", "mp4"}};
    Json preview_args = {{"path", "/clip.mov"}, {"params", "{}"}, {"sets", Json::array()}, {"frame", 1}, {"maxw", 960}};
    // The preview's answer is compared with this text, so both it and the direct read have to
    // yield Base64 of the same bytes.
    std::string expected_picture = base64_encode(*read_file(png));

    std::vector<double> fake_alone, reports, through_events, preview, direct;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        // The baseline: starting the process, writing all its lines to nowhere and exiting, with
        // no reader on our side.
        auto child = platform::ChildProcess::spawn(work / "pkg/zcrender", {"render"},
                                                   {.stdout_mode = platform::StdoutMode::Discard});
        // The && matters: the child is dereferenced only if it was started.
        check(child.ok() && (*child)->wait().success(), "fake alone");
        fake_alone.push_back(seconds_since(start));

        long count = 0;
        start = Clock::now();
        // Calls the render function directly, past the dispatcher and the event sink, so the gap
        // to the next measurement is what those two add.
        auto out = fxkit::fx_render(products::zyrncamera, {"/clip.mov"}, "{}", {}, "/o.mp4", "mp4",
                                    [&](std::int64_t, std::int64_t) { ++count; });
        reports.push_back(seconds_since(start));
        // An exact match, so a progress line that is dropped, merged or reported twice stops the
        // program.
        check(out.ok() && count == lines, "progress reports");

        // The counter runs on across renders, so without this the second run would end at 400,000
        // and fail its check.
        events = 0;
        start = Clock::now();
        auto answer = call("zc_render", render_args);
        through_events.push_back(seconds_since(start));
        check(answer.ok() && events == lines, "events");

        start = Clock::now();
        auto picture = call("zc_preview", preview_args);
        preview.push_back(seconds_since(start));
        check(picture.ok() && *picture == expected_picture, "preview");

        start = Clock::now();
        auto bytes = read_file(png);
        // Encoding belongs to the timed part because the preview answers in Base64 too; the
        // comparison comes after the clock is read.
        std::string encoded = base64_encode(*bytes);
        direct.push_back(seconds_since(start));
        check(encoded == expected_picture, "direct read");
    }
    // The sink refers to the local counter, so it is replaced before main returns.
    services::set_event_sink({});

    // Base64 has 4 characters for every 3 bytes. Padding counts as data here, so the size can read
    // up to two bytes high: 10 bytes become 16 characters and print as 12.
    std::printf("runs: %d, progress lines per render: %ld, PNG: %zu bytes\n", runs, lines, expected_picture.size() * 3 / 4);
    // Medians are in seconds: 0.25 s prints as 250.0 ms and 800000 lines/s.
    std::printf("fake to /dev/null        %8.1f ms  %10.0f lines/s\n", median(fake_alone) * 1e3, lines / median(fake_alone));
    std::printf("render, reports only     %8.1f ms  %10.0f lines/s\n", median(reports) * 1e3, lines / median(reports));
    std::printf("render, events (no page) %8.1f ms  %10.0f lines/s\n", median(through_events) * 1e3,
                lines / median(through_events));
    std::printf("preview 960 px round trip %7.2f ms\n", median(preview) * 1e3);
    std::printf("PNG read + Base64        %8.2f ms\n", median(direct) * 1e3);
    return 0;
}
