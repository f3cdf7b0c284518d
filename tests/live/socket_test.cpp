/*
 * Tests the client end of the socket link to After Effects on two levels. The frame tests join two
 * ends inside the test, which writes the peer's bytes by hand and so controls exactly what arrives
 * and when the peer closes. The RelayoSocket tests start a peer through the fixture and go through
 * connect_ae_instance and ae_request, then look at what the peer recorded. On the wire a frame is
 * a four-byte length, key=value lines and the end marker. Waiting is bounded by a Deadline, an
 * absolute point in time, so it has to be made just before the call it limits.
 */
#include "live/internal.h"
#include "live_fixture.h"
#include "support/answers.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::ScopedEnv;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Two connected ends of a real Unix stream socket.
struct SocketPair {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a value
    // and does not compile in a constructor.
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = UniqueFd(fds[0]);
        theirs = UniqueFd(fds[1]);
    }
    // The whole text goes out in one write and a short write counts as a failure. The texts are
    // small enough for the socket buffer, so no reader has to be running. A failed ASSERT leaves
    // only this function; the test goes on.
    void send(const std::string& bytes) const { ASSERT_EQ(::write(theirs.get(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    UniqueFd ours, theirs;
};

// Least significant byte first, whatever the machine's own order: 300 is 0x12c and gives the bytes
// 2c 01 00 00.
std::string le32(std::uint32_t n) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xff);
    return out;
}

Deadline soon(int ms = 5000) { return steady_clock::now() + milliseconds(ms); }

}  // namespace

TEST(RelayoSocketDir, FollowsTmpdirWithoutTrailingSlashesAndFallsBackWhenTooLong) {
    const std::string uid = std::to_string(::getuid());
    // Sized so that base, "/hvrl-" and the uid make exactly 80 bytes. With uid 1000 that is 80 - 6
    // - 4 = 70 letters. The 80-byte case swaps the first letter for a slash, the 81-byte case puts
    // a slash in front.
    const std::string eighty_base(80 - std::string("/hvrl-").size() - uid.size(), 'a');
    const struct {
        const char* what;
        std::optional<std::string> tmpdir;
        std::string expected;
    } cases[] = {
        {"unset", std::nullopt, "/tmp/hvrl-" + uid},
        {"trailing slash", "/var/folders/ab/xyz/T/", "/var/folders/ab/xyz/T/hvrl-" + uid},
        {"a single slash", "/", "/hvrl-" + uid},
        {"several slashes", "/var/t///", "/var/t/hvrl-" + uid},
        {"exactly 80 bytes", "/" + eighty_base.substr(1), "/" + eighty_base.substr(1) + "/hvrl-" + uid},
        {"81 bytes", "/" + eighty_base, "/tmp/hvrl-" + uid},
        {"not UTF-8", "/tmp/caf\xe9", "/tmp/hvrl-" + uid},
    };
    // In the last case 0xe9 opens a three-byte UTF-8 sequence that nothing continues, so the
    // folder falls back to /tmp just as it does for a path that is too long.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(socket_dir(), c.expected);
    }
    // Measures the boundary case itself: were the sum above off by one, the table would no longer
    // test the longest folder that is accepted.
    ScopedEnv env("TMPDIR", ("/" + eighty_base.substr(1)).c_str());
    EXPECT_EQ(socket_dir().size(), 80u);
}

TEST(RelayoFrames, SendsLengthThenPayloadAndEscapesOnlyValues) {
    SocketPair pair;
    // The pairs are given as note, a%b but come out sorted by key. The percent sign in the key
    // stays as it is, while in the value %, CR and LF become %25, %0D and %0A, so a value cannot
    // break its line.
    std::string payload = encode_message({{"note", "50%\r\n"}, {"a%b", "x"}}) + std::string(end_marker);
    ASSERT_TRUE(write_request_frame(pair.ours.get(), payload, soon()).ok());
    std::string got(4 + payload.size(), '\0');
    ASSERT_EQ(::read(pair.theirs.get(), got.data(), got.size()), ssize_t(got.size()));
    EXPECT_EQ(got, le32(std::uint32_t(payload.size())) + "a%b=x\nnote=50%25%0D%0A\n\x1fRLEND\x1f");
}

// A payload must be at least as long as the seven-byte marker and end with it. The six-byte reply
// fails on its length and the nine-byte one on its ending, both with the same text; a peer that
// closes early gives a different one.
TEST(RelayoFrames, ReadsRepliesAndRefusesBrokenOnes) {
    const std::string marker(end_marker);
    const struct {
        const char* what;
        std::string bytes;
        std::optional<std::string> payload;
        const char* error;
    } cases[] = {
        {"the marker alone", le32(7) + marker, marker, ""},
        {"six bytes", le32(6) + "ok=1\n\x1f", std::nullopt, "resposta incompleta"},
        {"no marker at the end", le32(9) + "ok=1\nabcd", std::nullopt, "resposta incompleta"},
        {"closed inside the payload", le32(20) + "ok=1", std::nullopt, "leitura falhou: a conexão fechou antes do fim da resposta"},
        {"closed inside the length", "\x05\x00", std::nullopt, "leitura falhou: a conexão fechou antes do fim da resposta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        pair.send(c.bytes);
        // Closing the peer's end makes a short frame end in end-of-file at once. Left open, the
        // same read would wait out its deadline and report a timeout instead.
        pair.theirs.reset();
        auto r = read_reply_frame(pair.ours.get(), end_marker, soon());
        if (c.payload) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.payload);
            // The payload is returned with its marker, so the seven bytes are cut off before
            // parsing. Here nothing is left, and an empty text parses to no pairs.
            EXPECT_TRUE(parse_message(r->substr(0, r->size() - 7)).empty());
        } else {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(RelayoFrames, RefusesALengthAboveTheLimitWithoutReadingOn) {
    SocketPair pair;
    pair.send(le32(reply_limit + 1) + "more bytes that are never read");
    // The peer stays open: reading the payload would wait for the deadline.
    auto began = steady_clock::now();
    // The deadline lies well beyond the ten seconds checked below, so an answer that came from
    // waiting could not pass for a refusal made on the length alone.
    EXPECT_EQ(read_reply_frame(pair.ours.get(), end_marker, soon(20'000)).error(), "resposta grande demais");
    EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(10));
    char rest[64];
    // The buffer is larger than the 30 bytes sent after the length. Getting exactly 30 shows that
    // the four length bytes were consumed and nothing else.
    EXPECT_EQ(::recv(pair.ours.get(), rest, sizeof rest, MSG_DONTWAIT), ssize_t(30)) << "the payload stays unread";
}

TEST(RelayoFrames, ASilentPeerEndsTheReadAtTheDeadline) {
    SocketPair pair;
    // Promises 100 bytes, delivers five and keeps the socket open, so neither data nor end-of-file
    // can finish the read before the 300 ms are over.
    pair.send(le32(100) + "ok=1\n");
    EXPECT_EQ(read_reply_frame(pair.ours.get(), end_marker, soon(300)).error(), "o After Effects não respondeu a tempo");
}

TEST(RelayoMessages, DecodesRepliesAsThePluginWritesThem) {
    // A line splits at its first equals sign, so the value of error keeps the second one, and a
    // repeated key takes its last value.
    auto map = parse_message("error=a=b\n ok=1\nx=%250A\nx=last\nno equals\n");
    EXPECT_EQ(map["error"], "a=b");
    EXPECT_FALSE(map.contains("ok")) << "a key keeps its leading blank";
    EXPECT_TRUE(map.contains(" ok"));
    EXPECT_EQ(map["x"], "last");
    // %25 becomes a percent sign, and the 0A behind it is not joined to it for a second round,
    // which would have made a line feed.
    EXPECT_EQ(parse_message("x=%250A\n")["x"], "%0A") << "escapes are undone once, in order";
}

class RelayoSocket : public zrt::testing::LiveMachine {};

TEST_F(RelayoSocket, EveryConnectionCountsItsRequestsFromOne) {
    auto peer = start_peer({{"comps", nlohmann::json::array()}});
    for (int round = 0; round < 2; ++round) {
        auto connection = connect_ae_instance(std::uint32_t(peer->pid()), soon());
        ASSERT_TRUE(connection.ok()) << connection.error();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(ae_request(*connection, {{"op", "list_comps"}}, 5000).ok());
    }
    auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string pid = std::to_string(::getpid());
    // The caller passed just op; the other fields are added by ae_request, with timeout_ms taken
    // from its last argument. The fields arrive sorted by key.
    EXPECT_EQ(requests[0], "client=zyrntools\nclient_pid=" + pid + "\nop=list_comps\nreq=1\ntimeout_ms=5000\nv=1\n\x1fRLEND\x1f");
    EXPECT_THAT(requests[1], ::testing::HasSubstr("\nreq=2\n"));
    EXPECT_THAT(requests[2], ::testing::HasSubstr("\nreq=1\n")) << "a new connection starts again at 1";
    EXPECT_THAT(requests[3], ::testing::HasSubstr("\nreq=2\n"));
}

TEST_F(RelayoSocket, ReadsAReplyOfExactlyTheLimitAndRefusesOneByteMore) {
    {
        auto peer = start_peer({{"fault", "limit"}});
        auto connection = connect_ae_instance(std::uint32_t(peer->pid()), soon(60'000));
        ASSERT_TRUE(connection.ok()) << connection.error();
        auto reply = ae_request(*connection, {{"op", "list_comps"}}, 5000);
        ASSERT_TRUE(reply.ok()) << reply.error();
        // The other 12 bytes of the payload are "big=" (4), the line feed (1) and the marker (7).
        EXPECT_EQ((*reply)["big"].size(), reply_limit - 12u);
    }
    auto peer = start_peer({{"fault", "huge"}});
    auto connection = connect_ae_instance(std::uint32_t(peer->pid()), soon(60'000));
    ASSERT_TRUE(connection.ok()) << connection.error();
    EXPECT_EQ(ae_request(*connection, {{"op", "list_comps"}}, 5000).error(), "resposta grande demais");
}

TEST_F(RelayoSocket, NoSocketIsTheConnectText) {
    auto r = connect_ae_instance(4242, soon());
    EXPECT_EQ(r.error(), "não foi possível conectar ao After Effects (No such file or directory)");
}

// Anyone may create the socket folder before the plug-in does. The peer here runs as nobody.
TEST_F(RelayoSocket, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as another user";
    // Opens the folders from the temporary one up to /tmp, so that another user can pass through
    // them to the socket. The second condition ends the walk at the root when the path does not
    // lie under /tmp.
    for (fs::path p = tmp(); p != fs::path("/tmp") && p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    ::chmod(tmp().c_str(), 0777);
    ::chmod(dir("work").c_str(), 0777);
    // The walk stops at the parent of home, so home itself is the last folder opened for writing.
    for (fs::path p = activity("instances"); p != home().parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0777);
    auto peer = start_peer({{"comps", nlohmann::json::array({{{"id", 1}, {"name", "A"}, {"frames", 10}}})}}, true);
    EXPECT_EQ(list_project_comps().error(), "não foi possível conectar ao After Effects (o socket pertence a outro usuário)");
    EXPECT_TRUE(peer->requests().empty()) << "nothing was sent to it";
}

// A plug-in that never answers: the command gives up at its wait, the thread left behind closes
// its socket at the same deadline, and other commands answer meanwhile.
TEST_F(RelayoSocket, ASilentPeerTimesOutWithoutHoldingUpOtherCommands) {
    set_ae_wait_for_tests(milliseconds(1500));
    auto peer = start_peer({{"fault", "silent"}});
    // More calls than hardware threads, so a pool of that size would be full: 8 threads give 10
    // calls. The standard lets hardware_concurrency return 0, and the minimum of 4 covers that.
    const unsigned calls = std::max(4u, std::thread::hardware_concurrency()) + 2;
    std::vector<std::future<Result<Json>>> waiting;
    for (unsigned i = 0; i < calls; ++i)
        waiting.push_back(std::async(std::launch::async, [] { return zrt::testing::call("list_comps"); }));
    // Gives the silent calls time to get under way, yet leaves most of their 1500 ms, so
    // get_runtime is called while they still wait.
    std::this_thread::sleep_for(milliseconds(300));
    auto runtime = zrt::testing::call("get_runtime");
    // Had it queued behind the silent calls it would have answered only once they had given up.
    auto given_up = std::ranges::count_if(waiting, [](auto& w) { return w.wait_for(milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(given_up, 0) << "get_runtime waited for the silent peer";
    ASSERT_TRUE(runtime.ok()) << runtime.error();
    EXPECT_EQ((*runtime)["ae_service"], "inativo");
    for (auto& w : waiting) EXPECT_EQ(w.get().error(), "o After Effects não respondeu a tempo");

    // The calls answer before the threads behind them are known to have closed their sockets, so
    // the peer's log is polled for up to ten seconds rather than read once.
    auto until = steady_clock::now() + std::chrono::seconds(10);
    auto closed = [&] {
        size_t n = 0;
        for (const auto& line : peer->log()) n += line.contains("closed");
        return n;
    };
    while (closed() < calls && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(closed(), calls) << "every connection left behind was closed";
}
