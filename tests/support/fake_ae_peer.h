#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrt::testing {

// The fake Relayo plug-in (tests/support/fake_ae_peer.cpp) as a running process: it listens in
// `socket_dir` and announces itself in `script["instance_dir"]` when given. With `as_nobody` it
// runs as the user nobody (setpriv), which needs root.
class FakeAePeer {
public:
    FakeAePeer(const std::filesystem::path& work, nlohmann::json script, bool as_nobody = false)
        : m_log(work / ("peer-" + std::to_string(++count()) + ".log")) {
        script["log"] = m_log.string();
        auto script_path = work / ("peer-" + std::to_string(count()) + ".json");
        write_text(script_path, script.dump());
        if (as_nobody) {
            ::chmod(script_path.c_str(), 0644);
            // The log is written by the peer: let it create the file in the work folder.
            write_text(m_log, "");
            ::chmod(m_log.c_str(), 0666);
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::string peer = ZRT_FAKE_AE_PEER_PATH;
        std::vector<std::string> args;
        if (as_nobody) args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        args.push_back(peer);
        args.push_back(script_path.string());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, size_t(n));
        }
        ::close(out[0]);
        if (!line.starts_with("ready ")) {
            stop();
            throw std::runtime_error("the fake After Effects peer did not start: " + line);
        }
    }
    ~FakeAePeer() { stop(); }
    FakeAePeer(const FakeAePeer&) = delete;
    FakeAePeer& operator=(const FakeAePeer&) = delete;

    pid_t pid() const { return m_pid; }

    // Every line of the request log, in order.
    std::vector<nlohmann::json> log() const {
        std::vector<nlohmann::json> lines;
        std::string text = read_text(m_log);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end > at) lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
            at = end + 1;
        }
        return lines;
    }
    // The requests' payloads, as sent (the end marker included).
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& line : log())
            if (line.contains("payload")) out.push_back(line["payload"].get<std::string>());
        return out;
    }

private:
    static int& count() {
        static int n = 0;
        return n;
    }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::filesystem::path m_log;
    pid_t m_pid = -1;
};

}  // namespace zrt::testing
