// A stand-in for the Relayo plug-in inside After Effects: a Unix-socket server speaking the
// plug-in's framed key=value protocol, with scripted replies and faults.
//
//   fake_ae_peer <script.json>
//
// The script (every key optional but socket_dir):
//   socket_dir     folder to listen in (created), as ae.<own pid>.sock
//   instance_dir   folder to announce this instance in, as ae-<pid>.txt (pid, project_name, role)
//   project, role  what the instance file says
//   log            file that gets one JSON line per request ({conn, payload}) and per end of a
//                  connection ({conn, closed: true})
//   list           the reply to "list_comps" (string values); by default built from `comps`
//   comps          [{id, name, width, height, fps, frames}] for the default "list_comps" reply
//   renders        replies to "render", used in turn (the last one repeats); default
//                  ok=1, render_ms=20, width=1920, height=1080
//   fault          "silent" (never answers), "close" (closes at once), "short" (a 6-byte payload),
//                  "huge" (announces 67,108,865 bytes and sends nothing), "limit" (a payload of
//                  exactly 67,108,864 bytes), "marker" (the end marker alone)
// It prints "ready" once it listens, and runs until it is killed.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using nlohmann::json;

namespace {

const std::string marker = "\x1fRLEND\x1f";
json script;
std::mutex log_mutex;

void log_line(const json& line) {
    if (!script.contains("log")) return;
    std::lock_guard lock(log_mutex);
    std::ofstream(script["log"].get<std::string>(), std::ios::app) << line.dump() << "\n" << std::flush;
}

bool read_exactly(int fd, char* out, size_t n) {
    for (size_t got = 0; got < n;) {
        ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

bool write_all(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) return false;
        sent += size_t(w);
    }
    return true;
}

std::string length_of(uint32_t n) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xff);
    return out;
}

std::string escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else if (c == '%') out += "%25";
        else out += c;
    }
    return out;
}

std::string encode(const std::map<std::string, std::string>& reply) {
    std::string out;
    for (const auto& [k, v] : reply) out += k + "=" + escape(v) + "\n";
    return out + marker;
}

std::map<std::string, std::string> decode(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::map<std::string, std::string> as_reply(const json& object) {
    std::map<std::string, std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out[it.key()] = text_of(it.value());
    return out;
}

std::map<std::string, std::string> list_reply() {
    if (script.contains("list")) return as_reply(script["list"]);
    std::map<std::string, std::string> reply{{"ok", "1"}};
    const json comps = script.value("comps", json::array());
    reply["comps"] = std::to_string(comps.size());
    for (size_t j = 0; j < comps.size(); ++j)
        for (auto it = comps[j].begin(); it != comps[j].end(); ++it)
            reply["c" + std::to_string(j) + "." + it.key()] = text_of(it.value());
    return reply;
}

void serve(int fd, int conn) {
    const std::string fault = script.value("fault", "");
    size_t renders = 0;
    for (;;) {
        char header[4];
        if (!read_exactly(fd, header, 4)) break;
        uint32_t n = uint8_t(header[0]) | uint8_t(header[1]) << 8 | uint8_t(header[2]) << 16 | uint32_t(uint8_t(header[3])) << 24;
        std::string payload(n, '\0');
        if (!read_exactly(fd, payload.data(), n)) break;
        log_line({{"conn", conn}, {"payload", payload}});
        if (fault == "silent") continue;
        if (fault == "close") break;
        if (fault == "short") { write_all(fd, length_of(6) + "ok=1\n\x1f"); continue; }
        if (fault == "marker") { write_all(fd, length_of(7) + marker); continue; }
        if (fault == "huge") { write_all(fd, length_of(67'108'865)); continue; }
        if (fault == "limit") {
            std::string body = "big=" + std::string(67'108'864 - 4 - 1 - marker.size(), 'x') + "\n" + marker;
            write_all(fd, length_of(uint32_t(body.size())) + body);
            continue;
        }
        auto request = decode(payload.substr(0, payload.size() - std::min(payload.size(), marker.size())));
        std::map<std::string, std::string> reply;
        if (request["op"] == "list_comps") {
            reply = list_reply();
        } else if (request["op"] == "render") {
            const json list = script.value("renders", json::array({{{"ok", "1"}, {"render_ms", "20"}, {"width", "1920"}, {"height", "1080"}}}));
            reply = as_reply(list[std::min(renders, list.size() - 1)]);
            ++renders;
        } else {
            reply = {{"ok", "0"}, {"error", "op desconhecida"}};
        }
        std::string body = encode(reply);
        if (!write_all(fd, length_of(uint32_t(body.size())) + body)) break;
    }
    log_line({{"conn", conn}, {"closed", true}});
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fake_ae_peer <script.json>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    script = json::parse(in);
    const std::string dir = script["socket_dir"].get<std::string>();
    ::mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/ae." + std::to_string(::getpid()) + ".sock";
    ::unlink(path.c_str());

    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 64) != 0) {
        std::perror("fake_ae_peer");
        return 1;
    }
    if (script.contains("instance_dir")) {
        std::string file = script["instance_dir"].get<std::string>() + "/ae-" + std::to_string(::getpid()) + ".txt";
        std::ofstream out(file);
        out << "pid=" << ::getpid() << "\nproject_name=" << script.value("project", "Projeto.aep") << "\n";
        if (script.contains("role")) out << "role=" << script["role"].get<std::string>() << "\n";
    }
    std::cout << "ready " << ::getpid() << std::endl;

    for (int conn = 1;; ++conn) {
        int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::thread(serve, fd, conn).detach();
    }
}
