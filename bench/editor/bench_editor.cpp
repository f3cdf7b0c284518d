// Hand-run measurement of the editor's model download against curl on the same loopback URL:
// a 1 GiB model fetched fresh, and resumed from a part holding its first half.
// Usage: bench_editor <work folder> [runs] [MiB]   (see run.sh)
#include "editor/editor.h"
#include "ops/ops.h"
#include "platform/process.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* model_file = "ggml-large-v3-turbo-q5_0.bin";
// The server below registers only this path, so a download that asks for any other gets a 404.
constexpr const char* model_path = "/owner/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin";

// The model's bytes are a function of their offset, so any range can be served without storing them.
void fill(char* out, size_t offset, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // offset + i is the absolute position in the model, so a range that starts halfway gets
        // the same bytes a full download has there. The unsigned product wraps at 64 bits, and its
        // top byte is kept.
        uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ULL;
        out[i] = static_cast<char>(x >> 56);
    }
}

// Needs at least one value. An even count averages the two middle ones: 1, 2, 3, 4 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_of(const std::function<void()>& fn) {
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Copies first and cuts the copy, so the source file stays whole.
void truncate_to(const fs::path& from, const fs::path& to, uintmax_t size) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::resize_file(to, size);
}

void curl(const std::vector<std::string>& args) {
    auto run = zrt::platform::run_captured("curl", args);
    // The result is tested before its status is read, because there is a status only if curl could
    // be run.
    if (!run || !run->status.success()) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_editor <work folder> [runs] [MiB]\n");
        return 2;
    }
    fs::path work = argv[1];
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // The shift turns MiB into bytes: 1024 << 20 is 1,073,741,824.
    size_t size = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1024) << 20;

    httplib::Server server;
    server.Get(model_path, [size](const httplib::Request&, httplib::Response& res) {
        // The library answers a Range request from this provider with 206 and Content-Range.
        res.set_content_provider(size, "application/octet-stream", [](size_t offset, size_t length, httplib::DataSink& sink) {
            // The library calls the provider again with an advanced offset until the range is
            // complete, so one call may send less than length. This caps the buffer at 1 MiB
            // however large the model is.
            std::vector<char> chunk(std::min<size_t>(length, 1 << 20));
            fill(chunk.data(), offset, chunk.size());
            // A false result from write, as when the client has gone, ends the transfer.
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // Binding happens before the thread starts, so the port the system picked is already known
    // when the URL is built.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string url = base + model_path;

    fs::path ours_dir = work / "ours", theirs = work / "curl.bin", half = work / "half.bin";
    fs::create_directories(ours_dir);
    setenv("ZRT_EDITOR_MODELS", ours_dir.c_str(), 1);
    setenv("ZRT_TEST_MODEL_HUB", (base + " owner owner").c_str(), 1);
    setenv("ZRT_DATA_DIR", (work / "data").c_str(), 1);
    // The resumed run puts the half file at this path, beside where the finished model is
    // expected.
    fs::path model = ours_dir / model_file, part = ours_dir / (std::string(model_file) + ".part");

    std::vector<double> ours_fresh, curl_fresh, ours_resumed, curl_resumed;
    size_t events_fresh = 0, events_resumed = 0;
    auto download = [&](size_t& events) {
        // Reset for each download, so the table shows the event count of the last run, not a sum.
        events = 0;
        auto result = zrt::editor::download_model("turbo", [&](std::string_view, zrt::Json) { ++events; });
        if (!result) {
            std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
            std::exit(1);
        }
    };

    for (int run = 0; run < runs; ++run) {
        // Interleaved: ours fresh, curl fresh, ours resumed, curl resumed.
        fs::remove(model);
        ours_fresh.push_back(seconds_of([&] { download(events_fresh); }));
        fs::remove(theirs);
        curl_fresh.push_back(seconds_of([&] { curl({"-s", "-o", theirs.string(), url}); }));
        if (run == 0) {
            // Results first: both files equal, and equal to the served bytes' size.
            if (fs::file_size(model) != size || zrt::ops::sha256_file(model) != zrt::ops::sha256_file(theirs)) {
                std::fprintf(stderr, "the two downloads differ\n");
                return 1;
            }
            // Made once, from the model just compared with curl's, so every resumed download in
            // all runs starts from the same bytes. An odd size rounds down.
            truncate_to(model, half, size / 2);
        }
        fs::remove(model);
        // The copy stays outside the timed call, so only the resumed transfer is measured.
        fs::copy_file(half, part, fs::copy_options::overwrite_existing);
        ours_resumed.push_back(seconds_of([&] { download(events_resumed); }));
        fs::copy_file(half, theirs, fs::copy_options::overwrite_existing);
        // "-C -" makes curl take the resume offset from the size of the output file, which is why
        // the half file was copied there first.
        curl_resumed.push_back(seconds_of([&] { curl({"-s", "-C", "-", "-o", theirs.string(), url}); }));
        if (zrt::ops::sha256_file(model) != zrt::ops::sha256_file(theirs)) {
            std::fprintf(stderr, "the resumed downloads differ\n");
            return 1;
        }
    }
    // Stopping comes first: it makes listen_after_bind return, without which join would wait
    // forever.
    server.stop();
    serving.join();

    // Decimal megabytes, so the default 1 GiB model shows as 1074 MB.
    double mb = static_cast<double>(size) / 1e6;
    // amount is the data moved within the timed part, in MB. The last column is our time over
    // curl's, so below 1 means ours was faster: 1.2 s against 1.5 s gives 0.80.
    auto row = [&](const char* what, double ours, double theirs_s, double amount, size_t events) {
        std::printf("| %s | %.0f MB/s (%.2f s, %zu events) | %.0f MB/s (%.2f s) | %.2f |\n", what, amount / ours, ours, events,
                    amount / theirs_s, theirs_s, ours / theirs_s);
    };
    std::printf("Medians of %d interleaved runs, %.0f MB model over 127.0.0.1\n\n", runs, mb);
    std::printf("| download | ours | curl | time ratio |\n|---|---|---|---|\n");
    row("fresh", median(ours_fresh), median(curl_fresh), mb, events_fresh);
    // Only the second half travels in a resumed download, so the rate is worked out from half the
    // size.
    row("resumed at half", median(ours_resumed), median(curl_resumed), mb / 2, events_resumed);
    return 0;
}
