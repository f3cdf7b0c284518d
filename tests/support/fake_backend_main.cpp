// The fake hosted backend as a process, for end-to-end runs of the program.
//   fake_backend [script.json]
// Prints the port it listens on (127.0.0.1) as one line on stdout, then serves until SIGTERM or
// SIGINT. Control endpoints: POST /__control/script applies a script (see FakeBackend::apply_script),
// GET /__control/requests lists the requests received so far, POST /__control/clear forgets the
// scripted replies and the recorded requests.
#include "support/fake_backend.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using zrt::Json;
using zrt::testing::FakeBackend;
using zrt::testing::RecordedRequest;
using zrt::testing::Reply;

namespace {

void add_control_routes(FakeBackend& backend) {
    backend.on("POST", "/__control/script", [&backend](const RecordedRequest& request) {
        backend.apply_script(request.json());
        add_control_routes(backend);
        return Reply::empty(204);
    });
    backend.on("GET", "/__control/requests", [&backend](const RecordedRequest&) {
        Json list = Json::array();
        for (const auto& request : backend.requests())
            if (request.path.rfind("/__control/", 0) != 0) list.push_back(request.to_json());
        return Reply::json(200, list);
    });
    backend.on("POST", "/__control/clear", [&backend](const RecordedRequest&) {
        backend.clear_routes();
        backend.clear_requests();
        add_control_routes(backend);
        return Reply::empty(204);
    });
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts, so all inherit it

    FakeBackend backend;
    if (argc > 1) {
        std::ifstream in(argv[1]);
        std::stringstream text;
        text << in.rdbuf();
        Json script = Json::parse(text.str(), nullptr, false);
        if (!in || script.is_discarded()) {
            std::fprintf(stderr, "fake_backend: cannot read script %s\n", argv[1]);
            return 2;
        }
        backend.apply_script(script);
    }
    add_control_routes(backend);
    std::cout << backend.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    backend.stop();
    return 0;
}
