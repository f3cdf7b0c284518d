// A stand-in for the tools' executables: one process (so a kill really ends it), installed under
// each executable's name in a package folder. It appends its argument list, as one JSON array a
// line, to `args.log` beside itself, then plays the scenario that `fake_tool.json` beside itself
// gives for its subcommand (its first argument; "*" for any other):
//   {"render": {"steps": [...], "exit": 0, "signal": 9}}
// Steps, in order:
//   {"out": text} / {"err": text}  write to stdout / stderr at once
//   {"out_bytes": [n, ...]}         write these bytes to stdout (for output that is not UTF-8)
//   {"progress": n}                 "progress i n" for i = 1..n, as fast as it can
//   {"sleep_ms": n}
//   {"touch": name}                 create <folder>/<name> (tells a test where the run is)
//   {"mark": text}                  append the text as a line to <folder>/marks.log
//   {"wait_for": name}              wait until <folder>/<name> exists (60 s at most, then exit 99)
//   {"write_out": text}             write text to the path after --out
//   {"write_arg": n, "text": text}  write text to the path that is argument n (0: the subcommand)
//   {"copy_params_to_out": true}    copy the file after --params to the path after --out
//   {"copy_to_out": path}           copy that file to the path after --out
//   {"close_stdout": true}          close stdout and go on running
//   {"write_out_arg": name}         write the value after `name` to the path after --out
//   {"if_arg": name, "then": [steps], "else": [steps]}   play `then` when `name` is an argument
// The analyzer's own (its files go where its options say):
//   {"analysis": {...}}             write a small analysis record to --out, the given members added
//   {"poster": true}                write a few PNG bytes to --poster
//   {"thumbs": n}                   thumbnails for the samples 0 .. n-1 that are multiples of
//                                   --thumbstep, in the folder --thumbs, as "<six digits>.jpg"
//   {"proxy": path}                 copy that video to --proxy
//   {"cpu_work": n}                 n million rounds of arithmetic: the same CPU time per clip
// A `touch` name may hold "{pid}", replaced by the process id, so runs side by side each leave one.
// Then it exits with `exit` (default 0), or kills itself with `signal`.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

// Plays the steps in order; a non-zero answer is the exit code to end with at once.
int play_steps(const fs::path& folder, const std::vector<std::string>& args, const Json& steps) {
    for (const auto& step : steps) {
        if (step.contains("out")) write_all(1, step["out"].get<std::string>());
        if (step.contains("err")) write_all(2, step["err"].get<std::string>());
        if (step.contains("out_bytes")) {
            std::string bytes;
            for (const auto& b : step["out_bytes"]) bytes.push_back(static_cast<char>(b.get<int>()));
            write_all(1, bytes);
        }
        if (step.contains("progress")) {
            long n = step["progress"].get<long>();
            std::string batch;
            for (long i = 1; i <= n; ++i) {
                batch += "progress " + std::to_string(i) + " " + std::to_string(n) + "\n";
                if (batch.size() > 60000) write_all(1, batch), batch.clear();
            }
            write_all(1, batch);
        }
        if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<long>()));
        if (step.contains("touch")) {
            std::string name = step["touch"].get<std::string>();
            if (auto at = name.find("{pid}"); at != std::string::npos) name.replace(at, 5, std::to_string(::getpid()));
            write_file(folder / name, "");
        }
        if (step.contains("mark")) std::ofstream(folder / "marks.log", std::ios::app) << step["mark"].get<std::string>() << "\n";
        if (step.contains("wait_for")) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(folder / step["wait_for"].get<std::string>())) {
                if (std::chrono::steady_clock::now() > deadline) return 99;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (step.contains("write_out")) write_file(option(args, "--out"), step["write_out"].get<std::string>());
        if (step.contains("write_arg")) {
            size_t n = step["write_arg"].get<size_t>();
            if (n < args.size()) write_file(args[n], step.value("text", std::string()));
        }
        if (step.contains("copy_to_out")) write_file(option(args, "--out"), read_file(step["copy_to_out"].get<std::string>()));
        if (step.contains("copy_params_to_out")) write_file(option(args, "--out"), read_file(option(args, "--params")));
        if (step.contains("close_stdout")) ::close(1);
        if (step.contains("analysis")) {
            Json record = {{"frames", 48}, {"fps", 24}, {"fpsNum", 24}, {"fpsDen", 1}, {"width", 1920},
                           {"height", 1080}, {"codec", "h264"}, {"audio", 2},
                           {"every", std::stol(option(args, "--every"))},
                           {"thumbStep", std::stol(option(args, "--thumbstep"))}};
            record.update(step["analysis"]);
            write_file(option(args, "--out"), record.dump());
        }
        if (step.contains("poster")) write_file(option(args, "--poster"), std::string("\x89PNG\r\n\x1a\n") + args[1]);
        if (step.contains("thumbs")) {
            fs::path dir = option(args, "--thumbs");
            fs::create_directories(dir);
            long every = std::max(1L, std::stol(option(args, "--thumbstep")));
            for (long i = 0; i < step["thumbs"].get<long>(); i += every) {
                char name[32];
                std::snprintf(name, sizeof name, "%06ld.jpg", i);
                write_file(dir / name, "thumb " + std::to_string(i));
            }
        }
        if (step.contains("proxy")) write_file(option(args, "--proxy"), read_file(step["proxy"].get<std::string>()));
        if (step.contains("cpu_work")) {
            volatile std::uint64_t sink = 0;
            std::uint64_t x = 88172645463325252ull;
            for (long i = 0; i < step["cpu_work"].get<long>() * 1000000L; ++i) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                sink = sink + x;
            }
        }
        if (step.contains("write_out_arg")) write_file(option(args, "--out"), option(args, step["write_out_arg"].get<std::string>()));
        if (step.contains("if_arg")) {
            bool given = std::find(args.begin(), args.end(), step["if_arg"].get<std::string>()) != args.end();
            if (int code = play_steps(folder, args, step.value(given ? "then" : "else", Json::array())); code != 0) return code;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder = fs::path(argv[0]).parent_path();
    std::vector<std::string> args(argv + 1, argv + argc);

    int log = ::open((folder / "args.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) {
        write_all(log, Json(args).dump() + "\n");
        ::close(log);
    }

    Json scenario = Json::object();
    if (fs::exists(folder / "fake_tool.json")) scenario = Json::parse(read_file(folder / "fake_tool.json"));
    std::string sub = args.empty() ? "" : args[0];
    Json play = scenario.contains(sub) ? scenario[sub] : scenario.value("*", Json::object());

    if (int code = play_steps(folder, args, play.value("steps", Json::array())); code != 0) return code;
    if (play.contains("signal")) {
        std::signal(play["signal"].get<int>(), SIG_DFL);
        ::raise(play["signal"].get<int>());
    }
    return play.value("exit", 0);
}
