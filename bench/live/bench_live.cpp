// Relayo without a page: `ae_request` round trips per second against the fake plug-in, beside a
// bare client loop on the same socket (prebuilt frame, blocking write and read, no codec); and the
// cost of one runtime read (`get_runtime`, polled every 2 s) beside running ps alone; and get_runtime
// through the dispatcher while list_comps calls wait on a plug-in that never answers.
// See bench/live/README.md.
#include "live/live.h"
#include "main/dispatch.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zrt;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

// Starts the fake plug-in and answers its pid once it listens.
pid_t start_peer(const std::string& peer, const fs::path& script) {
    int out[2];
    check(::pipe(out) == 0, "pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(peer.c_str(), peer.c_str(), script.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[64] = {};
    check(::read(out[0], buffer, sizeof buffer - 1) > 0 && std::string(buffer).starts_with("ready"), "the fake plug-in started");
    ::close(out[0]);
    return pid;
}

bool read_exactly(int fd, char* out, size_t n) {
    for (size_t got = 0; got < n;) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// The bare loop: one prebuilt request frame out, one reply frame in, per round trip.
double bare_round_trips(const std::string& socket_path, const std::string& frame, long count, std::string& last_reply) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bare connect");
    auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        check(::write(fd, frame.data(), frame.size()) == ssize_t(frame.size()), "bare write");
        unsigned char length[4];
        check(read_exactly(fd, reinterpret_cast<char*>(length), 4), "bare read length");
        std::uint32_t n = length[0] | length[1] << 8 | length[2] << 16 | std::uint32_t(length[3]) << 24;
        last_reply.resize(n);
        check(read_exactly(fd, last_reply.data(), n), "bare read payload");
    }
    double elapsed = seconds_since(start);
    ::close(fd);
    return double(count) / elapsed;
}

double request_round_trips(std::uint32_t pid, long count, live::KvMap& last_reply) {
    auto connection = live::connect_ae_instance(pid, Clock::now() + std::chrono::minutes(10));
    check(connection.ok(), "connect");
    live::KvMap request{{"op", "render"}, {"item", "7"}, {"frame", "0"}};
    auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        auto reply = live::ae_request(*connection, request, 60000);
        check(reply.ok(), "ae_request");
        last_reply = std::move(*reply);
    }
    return double(count) / seconds_since(start);
}

// One command as the page calls it, through the dispatcher; its answer's time in milliseconds.
double call_ms(std::string_view name) {
    std::promise<Result<Json>> answer;
    auto start = Clock::now();
    main::handle_call(name, Json::object(), [&](Result<Json> r) { answer.set_value(std::move(r)); });
    auto r = answer.get_future().get();
    double ms = seconds_since(start) * 1000;
    check(r.ok(), "the command answered");
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_live <fake_ae_peer> <work folder> [runs]\n");
        return 2;
    }
    std::string peer = argv[1];
    fs::path work = argv[2];
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(work / "tmp");
    ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
    ::setenv("HOME", (work / "home").c_str(), 1);
    fs::path activity = work / "home/Library/Application Support/Halvenor/Relayo";
    fs::create_directories(activity / "instances");
    fs::create_directories(activity / "status");

    std::ofstream(work / "peer.json") << R"({"socket_dir": ")" << live::socket_dir() << R"(", "instance_dir": ")"
                                      << (activity / "instances").string()
                                      << R"(", "renders": [{"ok": "1", "render_ms": "20", "width": "1920", "height": "1080"}]})";
    pid_t pid = start_peer(peer, work / "peer.json");
    std::string socket_path = live::socket_dir() + "/ae." + std::to_string(pid) + ".sock";

    // The same request both ways: the bare loop sends the frame ae_request builds for request 1.
    live::KvMap request{{"client", "zyrntools"}, {"client_pid", std::to_string(::getpid())}, {"frame", "0"}, {"item", "7"},
                        {"op", "render"},        {"req", "1"},  {"timeout_ms", "60000"}, {"v", "1"}};
    std::string payload = live::encode_message(request) + std::string(live::end_marker);
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = char((payload.size() >> (8 * i)) & 0xff);
    frame += payload;

    constexpr long count = 20000;
    std::vector<double> ours, bare;
    for (int run = 0; run < runs; ++run) {
        live::KvMap reply;
        std::string raw;
        ours.push_back(request_round_trips(std::uint32_t(pid), count, reply));
        bare.push_back(bare_round_trips(socket_path, frame, count, raw));
        check(live::parse_message(raw.substr(0, raw.size() - live::end_marker.size())) == reply, "both loops got the same reply");
    }
    std::printf("ae_request round trips/s: %.0f (bare loop on the same socket: %.0f; ratio %.2f)\n", median(ours),
                median(bare), median(ours) / median(bare));

    // A machine with After Effects, a worker and Resolve announced: a few small files to read.
    for (int i = 0; i < 3; ++i) {
        std::ofstream(activity / "instances" / ("i" + std::to_string(i) + ".txt")) << "pid=" << (i == 0 ? pid : 1) << "\nrole=" << (i == 1 ? "worker" : "main") << "\n";
        std::ofstream(activity / "status" / ("s" + std::to_string(i) + ".txt")) << "pid=" << pid << "\nframes_served=100\ndavinci_connections=1\n";
    }
    std::vector<double> runtime_ms, ps_ms;
    for (int run = 0; run < runs * 10; ++run) {
        auto start = Clock::now();
        auto r = live::read_relayo_runtime();
        runtime_ms.push_back(seconds_since(start) * 1000);
        check(r.ae_service == "ativo" && r.frames_served == 300, "the runtime read its files");
        start = Clock::now();
        auto ps = platform::run_captured("/bin/ps", {"-axo", "pid=,comm="});
        ps_ms.push_back(seconds_since(start) * 1000);
        check(ps.ok() && !ps->out.empty(), "ps ran");
    }
    std::printf("get_runtime: %.2f ms per call (ps alone: %.2f ms); every 2 s that is %.2f%% of one core\n", median(runtime_ms),
                median(ps_ms), median(runtime_ms) / 2000 * 100);

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // get_runtime through the dispatcher, with nothing else under way and then while more
    // list_comps calls than the runtime has workers wait on a plug-in that never answers.
    for (const char* folder : {"instances", "status"}) {
        fs::remove_all(activity / folder);
        fs::create_directories(activity / folder);
    }
    std::vector<double> alone_ms, beside_ms;
    for (int run = 0; run < runs * 10; ++run) alone_ms.push_back(call_ms("get_runtime"));
    std::ofstream(work / "silent.json") << R"({"fault": "silent", "socket_dir": ")" << live::socket_dir()
                                        << R"(", "instance_dir": ")" << (activity / "instances").string() << R"("})";
    pid_t silent = start_peer(peer, work / "silent.json");
    live::set_ae_wait_for_tests(std::chrono::minutes(10));
    const unsigned held = std::max(4u, std::thread::hardware_concurrency()) + 2;
    auto given_up = std::make_shared<std::atomic<unsigned>>(0);
    for (unsigned i = 0; i < held; ++i) main::handle_call("list_comps", Json::object(), [given_up](Result<Json>) { ++*given_up; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int run = 0; run < runs * 10; ++run) beside_ms.push_back(call_ms("get_runtime"));
    check(*given_up == 0, "the list_comps calls were still waiting");
    std::printf("get_runtime through the dispatcher: %.2f ms per call (with %u list_comps calls waiting on a silent plug-in: %.2f ms)\n",
                median(alone_ms), held, median(beside_ms));

    // The waiting calls end once the plug-in is gone.
    ::kill(silent, SIGKILL);
    ::waitpid(silent, nullptr, 0);
    for (int i = 0; i < 1000 && *given_up < held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    check(*given_up == held, "every list_comps call answered once the plug-in was gone");
    return 0;
}
