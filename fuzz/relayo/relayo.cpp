// What Relayo's side hands the launcher, read as the launcher reads it. Byte 0 picks: a reply on
// the plug-in's socket (the bytes as they come, length prefix included) to a `list_comps`
// request, read into compositions; a log file of the activity folder read into recent events;
// config.txt read, its flush counter raised and the settings merged into it; the `config`
// argument of set_config saved.

#include "base/json_parse.h"
#include "fuzz_support.h"
#include "live/internal.h"
#include "live/live.h"

#include <sys/socket.h>
#include <unistd.h>

using namespace zrt;

namespace {

void socket_reply(std::string_view bytes) {
    int pair[2];
    fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "no socket pair");
    UniqueFd peer(pair[1]);
    // The reply waits in the socket before the request goes out; the peer then hangs up.
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(peer.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        fuzz::require(n > 0, "the socket took less than the reply");
        sent += size_t(n);
    }
    ::shutdown(peer.get(), SHUT_WR);
    live::AeConnection connection(UniqueFd(pair[0]), std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    auto reply = live::ae_request(connection, {{"cmd", "list_comps"}}, 500);
    if (!reply) return;
    auto comps = live::comps_from_reply(*reply);
    (void)Json(live::CompsReport{"projeto", std::move(comps)}).dump(-1, ' ', false, Json::error_handler_t::replace);
    (void)live::encode_message(*reply);
}

void log_lines(std::string_view text) {
    fuzz::reset_folder(live::logs_dir());
    fuzz::write_bytes(live::logs_dir() / "ae-20240501.log", text);
    for (const auto& event : live::collect_recent_events(40))
        (void)Json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void config_file(std::string_view text) {
    fuzz::write_bytes(live::relayo_config_path(), text);
    auto config = live::read_relayo_config();
    (void)live::request_memory_flush();
    (void)live::save_relayo_config(config);
    (void)live::read_relayo_config();
}

void config_argument(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return;
    auto config = live::Config::from_arg(*value);
    if (!config) return;
    fuzz::reset_folder(live::relayo_activity_dir());
    (void)live::save_relayo_config(*config);
    (void)live::read_relayo_config();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [which, rest] = fuzz::take_byte(fuzz::as_text(data, size));
    switch (which % 4) {
    case 0: socket_reply(rest); break;
    case 1: log_lines(rest); break;
    case 2: config_file(rest); break;
    case 3: config_argument(rest); break;
    }
    return 0;
}
