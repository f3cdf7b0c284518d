/*
 * Exchanges one request and one reply at a time over a Unix stream socket with a plug-in process
 * chosen by pid. A connection is opened and its peer checked first; each request is then numbered,
 * encoded, framed and sent, and the reply frame is read and decoded on the same thread. Both
 * directions use a 4-byte little-endian length followed by a payload that ends with the marker.
 * The descriptor is non-blocking and waits for data or buffer space go through one helper, so a
 * single fixed deadline bounds the whole exchange, not each step.
 */
#include "live/internal.h"

#include "base/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zrt::live {

namespace {

// In bytes. The longest socket name, "/ae.4294967295.sock", adds 19 and the NUL adds 1, so 80
// gives 100 at most, within the 108 bytes of Linux's sun_path.
constexpr size_t socket_dir_limit = 80;

// Waits until `fd` is ready for `events`; false once the deadline has passed.
Result<bool> wait_ready(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounding up keeps a remainder of 0.3 ms as 1 ms; rounding down would make it 0 and end
        // the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int. A poll that times out returns 0 and goes
        // round again, so the deadline test above alone decides when to give up.
        int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text());
        // Hang-up and error events count as ready too; the recv or send that follows then reports
        // the cause.
        if (n > 0) return true;
    }
}

// Reads exactly `size` bytes into `out`. Fails with the reader's own detail (no lead), or with
// the no-answer text when the deadline passes.
Result<void> read_exactly(int fd, char* out, size_t size, Deadline deadline) {
    size_t got = 0;
    while (got < size) {
        auto ready = wait_ready(fd, POLLIN, deadline);
        if (!ready) return fail("leitura falhou: " + ready.error());
        if (!*ready) return fail(std::string(no_answer_text));
        // Readiness can be gone by the time of this call, so EAGAIN returns to the wait instead of
        // failing. One call may deliver only part of the bytes, hence the running offset.
        ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return fail("leitura falhou: " + errno_text());
        if (n == 0) return fail("leitura falhou: a conexão fechou antes do fim da resposta");
        got += size_t(n);
    }
    return {};
}

std::string connect_failure(const std::string& reason) {
    return "não foi possível conectar ao After Effects (" + reason + ")";
}

}  // namespace

std::string socket_dir() {
    const char* raw = std::getenv("TMPDIR");
    std::string base = raw && is_valid_utf8(raw) ? raw : "/tmp";
    while (base.ends_with('/')) base.pop_back();
    std::string uid = std::to_string(::getuid());
    std::string dir = base + "/hvrl-" + uid;
    if (dir.size() > socket_dir_limit) dir = "/tmp/hvrl-" + uid;
    return dir;
}

// The caller appends the marker; this adds only the length, lowest byte first, so 300 bytes of
// payload start with 2C 01 00 00. The payload must be under 4 GiB to fit that field. After a
// partial send the loop goes on from `sent`.
Result<void> write_request_frame(int fd, std::string_view payload, Deadline deadline) {
    std::string frame(4, '\0');
    auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    frame.append(payload);
    size_t sent = 0;
    while (sent < frame.size()) {
        auto ready = wait_ready(fd, POLLOUT, deadline);
        if (!ready) return fail("envio falhou: " + ready.error());
        if (!*ready) return fail(std::string(no_answer_text));
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; the SIGPIPE it replaces
        // would by default end the process.
        ssize_t w = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (w < 0) return fail("envio falhou: " + errno_text());
        if (w == 0) return fail("envio falhou: a conexão não aceitou mais dados");
        sent += size_t(w);
    }
    return {};
}

// The returned payload still includes the marker, which ae_request cuts off. A length of 0 reads
// nothing more and fails the marker test.
Result<std::string> read_reply_frame(int fd, std::string_view marker, Deadline deadline) {
    unsigned char length[4];
    ZRT_TRY(read_exactly(fd, reinterpret_cast<char*>(length), 4, deadline));
    std::uint32_t n = std::uint32_t(length[0]) | std::uint32_t(length[1]) << 8 | std::uint32_t(length[2]) << 16 |
                      std::uint32_t(length[3]) << 24;
    // The peer chooses this length, so it is checked before a buffer of that size is allocated.
    // The limit includes the marker.
    if (n > reply_limit) return fail("resposta grande demais");
    std::string payload(n, '\0');
    ZRT_TRY(read_exactly(fd, payload.data(), n, deadline));
    if (payload.size() < marker.size() || !std::string_view(payload).ends_with(marker)) return fail("resposta incompleta");
    return payload;
}

Result<AeConnection> connect_ae_instance(std::uint32_t pid, Deadline deadline) {
    std::string path = socket_dir() + "/ae." + std::to_string(pid) + ".sock";
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(connect_failure(errno_text()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below also writes the
    // NUL.
    if (path.size() >= sizeof address.sun_path) return fail(connect_failure(errno_text(ENAMETOOLONG)));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int r;
    // With a non-blocking socket, a full backlog on Linux fails here at once with EAGAIN; the
    // deadline plays no part in connecting.
    do r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (r != 0 && errno == EINTR);
    if (r != 0) return fail(connect_failure(errno_text()));

    // Anyone may create the socket folder first: talk only to a plug-in that runs as this user.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return fail(connect_failure(errno_text()));
    if (peer.uid != ::getuid()) return fail(connect_failure("o socket pertence a outro usuário"));
    return AeConnection(std::move(fd), deadline);
}

// Overwrites these five keys if the caller has set them. timeout_ms is only passed on to the
// plug-in; the waits here follow the connection's deadline. A failure can leave a frame half sent
// or half read, so the next request then needs a new connection.
Result<KvMap> ae_request(AeConnection& connection, KvMap message, std::uint64_t timeout_ms) {
    auto req = connection.next_request();
    message["v"] = "1";
    message["req"] = std::to_string(req);
    message["client"] = "zyrntools";
    message["client_pid"] = std::to_string(static_cast<std::uint32_t>(::getpid()));
    message["timeout_ms"] = std::to_string(timeout_ms);
    std::string payload = encode_message(message);
    payload.append(end_marker);
    ZRT_TRY(write_request_frame(connection.fd(), payload, connection.deadline()));
    auto reply = ZRT_TRY(read_reply_frame(connection.fd(), end_marker, connection.deadline()));
    // The marker test in read_reply_frame guarantees that this subtraction cannot wrap below zero.
    std::string_view body(reply.data(), reply.size() - end_marker.size());
    return parse_message(is_valid_utf8(body) ? std::string(body) : valid_utf8(body));
}

}  // namespace zrt::live
