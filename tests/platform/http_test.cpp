/*
 * Exercises HttpAgent over real connections to a server on the loopback address. Each test
 * registers routes that answer normally, cut the body short, pause between pieces or redirect,
 * then sends a request and checks the response, the file on disk and what the server recorded.
 * Throughout, a transfer that breaks off after the headers is still a result, marked as
 * incomplete, while a failed connection or a refused request is an error. The handlers run on the
 * server's threads, so the recorded ranges and methods are shared under one mutex.
 */
#include "platform/http.h"

#include "base/files.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

using namespace zrt;
using namespace zrt::platform;
using namespace std::chrono_literals;
using zrt::testing::TempDir;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes in every run, and their irregular content reveals a chunk
// written at the wrong offset.
std::string random_bytes(size_t size) {
    std::mt19937 gen(7);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// A loopback server whose routes the tests script, recording the Range header of each request.
class HttpAgentTest : public ::testing::Test {
protected:
    HttpAgentTest() {
        // Binding before the thread starts makes the port known to url() at once; the system picks
        // a free one, so test runs side by side do not collide.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        // The wait above ends after 10 s even if the server never starts, and then this check
        // reports it.
        EXPECT_TRUE(m_server.is_running());
    }
    ~HttpAgentTest() override {
        // stop() makes listen_after_bind return, which ends the thread. The join must come before
        // the members are destroyed, since destroying a joinable std::thread terminates the
        // program.
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    template <class Handler>
    void route(const std::string& path, Handler handler) {
        // The handler is captured by copy because it runs later, on a server thread, when the
        // caller's object may be gone.
        m_server.Get(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                // A request without the header is recorded as an empty string, so the list has one
                // element per request. The lock ends before the handler runs, so a slow handler
                // does not block ranges().
                m_ranges.push_back(req.get_header_value("Range"));
            }
            handler(req, res);
        });
    }

    // The resource at `path`, in pieces of `piece` bytes, answering a Range as servers do (206).
    void serve(const std::string& path, const std::string& bytes, size_t piece = 16 * 1024) {
        route(path, [bytes, piece](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(bytes.size(), "application/octet-stream",
                                     [bytes, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The library calls this repeatedly with the next offset
                                         // and the length still to send. For 40,000 bytes in
                                         // pieces of 16,384 the calls send 16,384, 16,384 and
                                         // 7,232; for a Range the first offset is the start of
                                         // that range.
                                         sink.write(bytes.data() + offset, std::min(length, piece));
                                         return true;
                                     });
        });
    }

    // Declares `declared` bytes, sends `sent` of them, then closes the connection.
    void serve_short(const std::string& path, const std::string& bytes, size_t sent) {
        route(path, [bytes, sent](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(bytes.size(), "application/octet-stream",
                                     [bytes, sent](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(bytes.data(), sent);
                                         // Returning false ends the transfer, although the header
                                         // promised bytes.size() bytes.
                                         return false;
                                     });
        });
    }

    // Declares `count` pieces of `piece` bytes and sends the first at once, then one every `gap`.
    void serve_trickle(const std::string& path, size_t count, std::chrono::milliseconds gap, size_t piece = 1) {
        route(path, [count, gap, piece](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(count * piece, "application/octet-stream",
                                     [gap, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The first piece goes out without a pause, so the client
                                         // has a status and some data before the gaps begin.
                                         if (offset > 0) std::this_thread::sleep_for(gap);
                                         // Checking the sink first ends the response once the
                                         // client has hung up; otherwise the route would go on
                                         // sleeping through the remaining gaps.
                                         return sink.is_writable() && sink.write(std::string(std::min(length, piece), 'x').data(),
                                                                                 std::min(length, piece));
                                     });
        });
    }

    std::vector<std::string> ranges() {
        std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can read it while the server goes on
        // recording.
        return m_ranges;
    }

    // Answers every method at `path` with the method and body the server received.
    void echo_method(const std::string& path) {
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                // Recorded apart from the body, because the answer to a HEAD carries none and
                // could not show the method.
                m_methods.push_back(req.method);
            }
            res.set_content(req.method + " " + req.body, "text/plain");
        };
        m_server.Get(path, echo);  // HEAD arrives here too
        m_server.Post(path, echo);
        m_server.Put(path, echo);
        m_server.Patch(path, echo);
        m_server.Delete(path, echo);
        m_server.Options(path, echo);
    }

    std::vector<std::string> methods() {
        std::lock_guard lock(m_mutex);
        return m_methods;
    }

    static HttpRequest get(std::string url, HttpLimits limits = {}) {
        HttpRequest request;
        request.url = std::move(url);
        request.limits = limits;
        return request;
    }

    // Each test gets a new fixture object, and with it a folder, server and record lists of its
    // own.
    TempDir dir;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_ranges;
    std::vector<std::string> m_methods;
};

}  // namespace

TEST(HttpResponse, ReadsContentLengthAndContentRangeStrictly) {
    // Header names match in any case, values strictly. "bytes 4-9/10" covers 9 - 4 + 1 = 6 bytes;
    // "bytes 0-10/10" is rejected because the last byte of 10 has offset 9. In the unsatisfied
    // form only the total carries information, so first and last are 0.
    const struct {
        const char* what;
        std::vector<HttpHeader> headers;
        std::optional<std::uint64_t> length;
        std::optional<ContentRange> range;
    } cases[] = {
        {"a part", {{"content-length", "6"}, {"CONTENT-RANGE", "bytes 4-9/10"}}, 6, ContentRange{4, 9, 10, false}},
        {"unknown total", {{"Content-Range", "bytes 0-0/*"}}, std::nullopt, ContentRange{0, 0, std::nullopt, false}},
        {"unsatisfied", {{"Content-Range", "bytes */10"}}, std::nullopt, ContentRange{0, 0, 10, true}},
        {"end before start", {{"Content-Range", "bytes 9-4/10"}}, std::nullopt, std::nullopt},
        {"end past the total", {{"Content-Range", "bytes 0-10/10"}}, std::nullopt, std::nullopt},
        {"other unit", {{"Content-Range", "items 0-1/2"}}, std::nullopt, std::nullopt},
        {"signed length", {{"Content-Length", "+5"}}, std::nullopt, std::nullopt},
        {"length with text", {{"Content-Length", "5 bytes"}}, std::nullopt, std::nullopt},
        {"the first of two", {{"Content-Length", "1"}, {"Content-Length", "2"}}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResponse response;
        response.headers = c.headers;
        EXPECT_EQ(response.content_length(), c.length);
        auto range = response.content_range();
        ASSERT_EQ(range.has_value(), c.range.has_value());
        // The assertion above already made sure that both sides agree, so here neither has a range
        // to compare.
        if (!range) continue;
        EXPECT_EQ(range->first, c.range->first);
        EXPECT_EQ(range->last, c.range->last);
        EXPECT_EQ(range->total, c.range->total);
        EXPECT_EQ(range->unsatisfied, c.range->unsatisfied);
    }
}

TEST_F(HttpAgentTest, GivesTheHeadersOfTheLastResponseOnly) {
    serve("/file", "0123456789");
    route("/moved", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Hop", "1");
        res.set_redirect(url("/file"));
    });
    auto request = get(url("/moved"));
    // Bytes 4 to 9 of the ten are left, which is why the length below is 6 and not 10. The header
    // has to survive the redirect, or the answer would be a 200 with the whole file.
    request.headers.push_back({"Range", "bytes=4-"});
    auto response = HttpAgent{}.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 206);
    EXPECT_EQ(response->body, "456789");
    EXPECT_EQ(response->header("content-type"), "application/octet-stream");
    EXPECT_EQ(response->header("X-Hop"), std::nullopt) << "the redirect's own headers are gone";
    EXPECT_EQ(response->content_length(), 6u);
    auto range = response->content_range();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 4u);
    EXPECT_EQ(range->total, 10u);
}

TEST_F(HttpAgentTest, SendsTheMethodAskedForWithOrWithoutABody) {
    echo_method("/m");
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        for (bool with_body : {false, true}) {
            SCOPED_TRACE(std::string(method) + (with_body ? " with a body" : " without a body"));
            auto request = get(url("/m"));
            // Set apart from the body, since a body must not change the method: a GET with one
            // still arrives as GET.
            request.method = method;
            if (with_body) request.body = R"({"a":1})";
            auto response = HttpAgent{}.send(request);
            ASSERT_TRUE(response) << response.error();
            EXPECT_EQ(response->status, 200);
            ASSERT_FALSE(methods().empty());
            EXPECT_EQ(methods().back(), method) << "the method on the wire";
            // The server reads a body only for the methods that carry one by their nature.
            bool read_body = std::string_view(method) != "GET" && std::string_view(method) != "HEAD" &&
                             std::string_view(method) != "OPTIONS";
            // The answer to a HEAD has no body by definition, so only the method and status can be
            // checked for it.
            if (std::string_view(method) != "HEAD")
                EXPECT_EQ(response->body, std::string(method) + " " + (with_body && read_body ? R"({"a":1})" : ""));
        }
    }
}

TEST_F(HttpAgentTest, FollowsRedirectsUpToTheLimitOfTheRequest) {
    for (int hop = 1; hop <= 3; ++hop)
        route("/hop/" + std::to_string(hop), [this, hop](const httplib::Request&, httplib::Response& res) {
            // Each hop leads to the one below, so starting at /hop/n costs n redirects before
            // /hop/0 answers.
            res.set_redirect(url("/hop/" + std::to_string(hop - 1)));
        });
    serve("/hop/0", "end");
    HttpLimits two;
    two.redirects = 2;
    auto within = HttpAgent{}.send(get(url("/hop/2"), two));
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ(within->body, "end");
    // The third redirect exceeds the limit of two. The result is an error and not the last
    // redirect response.
    auto beyond = HttpAgent{}.send(get(url("/hop/3"), two));
    ASSERT_FALSE(beyond);
    EXPECT_THAT(beyond.error(), HasSubstr("Maximum (2) redirects followed"));
}

TEST_F(HttpAgentTest, EndsAStalledOrOverlongTransferButNotASlowSteadyOne) {
    serve_trickle("/trickle", 8, 2500ms);        // a byte every 2.5 s: less than one a second
    serve_trickle("/steady", 12, 200ms, 1024);   // 2.4 s in all, never a second without data
    // A zero turns that limit off: with a total of 0 ms the steady transfer still completes after
    // more than two seconds. /trickle pauses 2.5 s between bytes against a stall time of 1 s,
    // while /steady sends 1,024 bytes every 200 ms.
    const struct {
        const char* what;
        const char* path;
        std::chrono::seconds stall;
        std::chrono::milliseconds total;
        bool complete;
    } cases[] = {
        {"stall", "/trickle", 1s, 0ms, false},
        {"steady, past the stall time", "/steady", 1s, 0ms, true},
        {"steady, past the total time", "/steady", 0s, 1000ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpLimits limits;
        limits.stall = c.stall;
        limits.total = c.total;
        auto response = HttpAgent{}.send(get(url(c.path), limits));
        // Being cut off is no error, because the headers had arrived. Only body_complete and the
        // interruption text tell the outcome.
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body_complete, c.complete);
        if (c.complete)
            EXPECT_EQ(response->body.size(), 12u * 1024u);
        else
            EXPECT_THAT(response->interruption, HasSubstr(c.stall.count() ? "too slow" : "timed out"));
    }
}

TEST_F(HttpAgentTest, GivesUpAConnectionThatIsNotAcceptedWithinTheConnectLimit) {
    // A listener whose accept queue is full: the kernel drops further connection attempts unanswered.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system chooses one; getsockname reads it back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // On Linux a backlog of 0 still lets one connection wait. The two attempts below are enough to
    // fill the queue, and nothing here calls accept.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> queued;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because an attempt that finds the queue full gets no answer and would
        // otherwise hold up the test itself.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        queued.push_back(fd);
    }
    // Gives the handshakes time to settle, so that the queue is full before the agent tries.
    std::this_thread::sleep_for(100ms);

    HttpLimits limits;
    limits.connect = 300ms;
    // Far above the connect limit of 300 ms, so the time taken shows which of the two ended the
    // attempt.
    limits.total = 30s;
    auto started = std::chrono::steady_clock::now();
    auto response = HttpAgent{}.send(get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", limits));
    auto took = std::chrono::steady_clock::now() - started;
    // Closed before the assertions, since a failing ASSERT returns at once and would leave the
    // sockets open.
    for (int fd : queued) ::close(fd);
    ::close(listener);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error(), ContainsRegex("[Cc]onnect.* after [0-9]+ ms"));
    EXPECT_LT(took, 20s) << "the connect limit ended it, not the overall one";
}

TEST_F(HttpAgentTest, StreamsADownloadIntoTheFileReportingEachChunk) {
    auto bytes = random_bytes(256 * 1024);
    serve("/pkg", bytes);
    std::vector<DownloadProgress> progress;
    DownloadOptions options;
    options.on_progress = [&](const DownloadProgress& p) {
        progress.push_back(p);
        return true;
    };
    auto file = dir / "pkg.part";
    // Longer-lived content from before must vanish: without resume the download replaces the file
    // and does not append to it.
    zrt::testing::write_text(file, "old bytes of another try");
    auto download = HttpAgent{}.download(get(url("/pkg")), file, options);
    ASSERT_TRUE(download) << download.error();
    EXPECT_TRUE(download->complete);
    EXPECT_FALSE(download->resumed);
    EXPECT_EQ(download->size, bytes.size());
    EXPECT_EQ(read_file(file).value(), bytes);
    EXPECT_TRUE(download->response.body.empty()) << "the body went to the file";
    // The 256 KiB leave the server in 16 pieces of 16 KiB, so a single report would mean that
    // progress is not given along the way.
    ASSERT_GT(progress.size(), 1u);
    std::uint64_t sum = 0;
    for (const auto& p : progress) {
        sum += p.chunk;
        // received already includes the chunk being reported, so it equals the running sum at each
        // call.
        EXPECT_EQ(p.received, sum);
        EXPECT_EQ(p.total, bytes.size());
    }
    EXPECT_EQ(sum, bytes.size());
    EXPECT_EQ(ranges(), std::vector<std::string>{""}) << "no Range without resume";
}

TEST_F(HttpAgentTest, LeavesTheFileAloneWhenTheAnswerIsNotASuccess) {
    route("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    auto file = dir / "pkg.part";
    zrt::testing::write_text(file, "kept");
    auto download = HttpAgent{}.download(get(url("/gone")), file);
    // A 404 is a completed exchange and therefore no error; callers have to look at complete or
    // the status. Its body goes to the response and does not overwrite the file.
    ASSERT_TRUE(download) << download.error();
    EXPECT_FALSE(download->complete);
    EXPECT_EQ(download->response.status, 404);
    EXPECT_EQ(download->response.body, "not here");
    EXPECT_EQ(read_file(file).value(), "kept");
    // The size is that of the file on disk, here the four bytes of "kept", not the length of the
    // error page.
    EXPECT_EQ(download->size, 4u);
}

TEST_F(HttpAgentTest, StopsWhenTheProgressCallbackSaysSo) {
    serve("/pkg", random_bytes(256 * 1024));
    auto file = dir / "pkg.part";
    DownloadOptions options;
    // Returns false as soon as 65,536 bytes have arrived, which stops the transfer.
    options.on_progress = [](const DownloadProgress& p) { return p.received < 64 * 1024; };
    auto download = HttpAgent{}.download(get(url("/pkg")), file, options);
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error(), "o download foi interrompido");
    // What arrived up to the stop stays on disk, including the chunk that reached the limit, so a
    // later call could resume from it.
    EXPECT_GE(fs::file_size(file), 64u * 1024u);
    EXPECT_LT(fs::file_size(file), 256u * 1024u);
}

TEST_F(HttpAgentTest, ResumesWithRangeOrStartsOverAsTheServerAnswers) {
    auto bytes = random_bytes(200 * 1000);
    serve("/ranged", bytes);
    route("/whole", [bytes](const httplib::Request&, httplib::Response& res) {
        // A server that ignores Range: the whole body, without a length.
        res.status = 200;
        // A chunked answer carries no Content-Length, so done() has to mark the end; the client
        // learns the size only by reaching it.
        res.set_chunked_content_provider("application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
            if (offset == bytes.size()) {
                sink.done();
                return true;
            }
            return sink.write(bytes.data() + offset, std::min<size_t>(bytes.size() - offset, 16 * 1024));
        });
    });
    route("/complete", [bytes](const httplib::Request&, httplib::Response& res) {
        res.status = 416;
        // The star form says that no part was sent and gives the full size. If the file already
        // has that many bytes, the download counts as finished.
        res.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
    });
    route("/elsewhere", [bytes](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        // Claims a part but starts at byte 0 whatever was asked. Appending it to 80,000 existing
        // bytes would corrupt the file.
        res.set_header("Content-Range", "bytes 0-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
        res.set_chunked_content_provider("application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
            if (offset == bytes.size()) {
                sink.done();
                return true;
            }
            return sink.write(bytes.data() + offset, bytes.size() - offset);
        });
    });
    // have is the number of bytes already in the file, and range_sent the header the server must
    // see. With 80,000 bytes present the next one wanted has offset 80,000. An empty file or
    // resume switched off sends no Range.
    const struct {
        const char* what;
        const char* path;
        size_t have;
        bool resume;
        bool ok;
        bool resumed;
        const char* range_sent;
    } cases[] = {
        {"continues the part", "/ranged", 80'000, true, true, true, "bytes=80000-"},
        {"starts over when Range is ignored", "/whole", 80'000, true, true, false, "bytes=80000-"},
        {"a whole file stays as it is", "/complete", 200'000, true, true, true, "bytes=200000-"},
        {"refuses a different byte", "/elsewhere", 80'000, true, false, false, "bytes=80000-"},
        {"starts over without resume", "/ranged", 80'000, false, true, false, ""},
        {"an empty file asks for everything", "/ranged", 0, true, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = dir / "part";
        // Rewrites the same file for each case, so nothing carries over from the one before.
        zrt::testing::write_text(file, bytes.substr(0, c.have));
        std::optional<DownloadProgress> first;
        DownloadOptions options;
        options.resume = c.resume;
        options.on_progress = [&](const DownloadProgress& p) {
            if (!first) first = p;
            return true;
        };
        // The list grows over all cases, so the count before the call is needed to show that
        // exactly one request was made.
        auto before = ranges().size();
        auto download = HttpAgent{}.download(get(url(c.path)), file, options);
        ASSERT_EQ(ranges().size(), before + 1);
        EXPECT_EQ(ranges().back(), c.range_sent);
        if (!c.ok) {
            ASSERT_FALSE(download);
            EXPECT_THAT(download.error(), HasSubstr("o servidor retomou a partir de outro byte, não do 80000"));
            EXPECT_EQ(read_file(file).value(), bytes.substr(0, c.have)) << "the part is kept";
            continue;
        }
        ASSERT_TRUE(download) << download.error();
        EXPECT_TRUE(download->complete);
        EXPECT_EQ(download->resumed, c.resumed);
        EXPECT_EQ(download->size, bytes.size());
        EXPECT_EQ(read_file(file).value(), bytes);
        // /complete sends no data and so never reports progress, which leaves first empty although
        // the download counts as resumed.
        if (first && c.resumed) {
            EXPECT_EQ(first->received, c.have + first->chunk) << "progress counts the part already there";
            // The total is that of the whole file, 200,000, and not of the 120,000 bytes still to
            // come.
            EXPECT_EQ(first->total, bytes.size());
        }
    }
}

TEST_F(HttpAgentTest, KeepsWhatArrivedWhenTheBodyIsShorterThanDeclaredOrStalls) {
    auto bytes = random_bytes(100 * 1000);
    // Promises 100,000 bytes and sends the first 30,000.
    serve_short("/short", bytes, 30'000);
    serve_trickle("/stalls", 100, 2500ms);
    serve("/pkg", bytes);
    const struct {
        const char* what;
        const char* path;
        const char* reason;
    } cases[] = {{"short body", "/short", "transfer closed"}, {"stall", "/stalls", "too slow"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpLimits limits;
        limits.stall = 1s;
        auto file = dir / "part";
        // The second case must not begin with the file completed by the first.
        fs::remove(file);
        auto download = HttpAgent{}.download(get(url(c.path), limits), file);
        ASSERT_TRUE(download) << download.error();
        EXPECT_FALSE(download->complete);
        EXPECT_FALSE(download->response.body_complete);
        EXPECT_THAT(download->response.interruption, HasSubstr(c.reason));
        // The reported size matches what is really on disk, which is what the next attempt resumes
        // from.
        EXPECT_EQ(download->size, fs::file_size(file));

        // The next try continues the same file from another mirror.
        auto rest = HttpAgent{}.download(get(url("/pkg")), file, {.resume = true, .on_progress = {}});
        ASSERT_TRUE(rest) << rest.error();
        EXPECT_TRUE(rest->complete);
        EXPECT_TRUE(rest->resumed);
        // Only the short body came from the same bytes as /pkg. After the stall the file begins
        // with the 'x' of /stalls, so its content cannot match and only completion is checked.
        if (std::string(c.path) == "/short") {
            EXPECT_EQ(read_file(file).value(), bytes);
        }
    }
    auto short_file = dir / "short";
    auto download = HttpAgent{}.download(get(url("/short")), short_file);
    ASSERT_TRUE(download);
    EXPECT_EQ(read_file(short_file).value(), bytes.substr(0, 30'000));
}

TEST_F(HttpAgentTest, ADownloadSendsNothingWithAControlCharacterInAHeader) {
    serve("/pkg", "bytes");
    auto request = get(url("/pkg"));
    // The carriage return and line feed would end this header and start a second one, X-Injected,
    // on the wire.
    request.headers.push_back({"Authorization", "Bearer x\r\nX-Injected: 1"});
    auto file = dir / "pkg.part";
    zrt::testing::write_text(file, "kept");
    auto download = HttpAgent{}.download(request, file);
    ASSERT_FALSE(download);
    // The message names the header but leaves out its value, which here holds a credential.
    EXPECT_EQ(download.error(), "cabeçalho HTTP com caractere de controle recusado: Authorization");
    EXPECT_TRUE(ranges().empty()) << "no request reached the server";
    // Resume is off, so a normal start would replace the file; the refusal must come before that.
    EXPECT_EQ(read_file(file).value(), "kept");
}
