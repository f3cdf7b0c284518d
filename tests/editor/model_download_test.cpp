/*
 * Downloads a 1000-byte model from a fake hub and checks the file, the requests and the progress
 * events that result. A download collects its bytes in a `.part` file, asks for the rest with a
 * Range when that file already holds some, and renames it to the model's name once it is whole.
 * The cancel flag, the stall limit and the record of running downloads live outside the fixture
 * object, so tests that touch them must leave them settled for the next one.
 */
#include "editor/editor.h"

#include "editor_fixture.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* turbo_file = "ggml-large-v3-turbo-q5_0.bin";
constexpr const char* turbo_path = "/whisper-owner/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin";
// The size in the message is that of the bytes received: 1000 bytes come to 0 MB, not the 574 MB
// given in the model list.
constexpr const char* ready_text = "Transcrição (recomendada) pronto (0 MB).";
constexpr const char* paused_text = "download pausado: continua de onde parou na próxima vez";
constexpr const char* incomplete_text = "download incompleto: tente de novo (continua de onde parou)";

// 1000 bytes that tell every offset apart.
std::string model_bytes() {
    std::string bytes;
    // Without `i / 26` the letters would repeat every 26 bytes, since 26 * 7 is a multiple of 26.
    // With it byte 26 is 'b' where byte 0 is 'a', so a tail joined at a wrong offset shows up in
    // the comparison.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    return bytes;
}

Reply partial_reply(const std::string& bytes, std::uint64_t from, std::uint64_t first_in_header) {
    Reply reply = Reply::bytes(bytes.substr(from));
    reply.status = 206;
    // The end of the range is inclusive: resuming 1000 bytes at 100 gives "bytes 100-999/1000" and
    // a body of 900 bytes.
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first_in_header) + "-" +
                                                    std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size()));
    return reply;
}

// Answers a Range as a server that honours it does, in pieces `gap` apart.
Route ranged(std::string bytes, std::size_t piece = 0, std::chrono::milliseconds gap = 0ms) {
    // The values are captured by copy because the route is called later, when the arguments of
    // `ranged` are gone.
    return [bytes, piece, gap](const RecordedRequest& request) {
        std::uint64_t from = 0;
        // Skips the six characters of "bytes=". For "bytes=600-" that leaves "600-", and `stoull`
        // stops at the dash and gives 600.
        if (auto range = request.header("Range")) from = std::stoull(range->substr(6));
        // A request from the start gets the plain reply, without status 206 or a Content-Range.
        Reply reply = from > 0 ? partial_reply(bytes, from, from) : Reply::bytes(bytes);
        reply.trickle_piece = piece;
        reply.trickle_gap = gap;
        return reply;
    };
}

// Points the model hub at a fake server and records the events. The log is not cleared between
// calls, so `progress` returns the reports of the whole test, with the payload [id, bytes so far,
// total].
class ModelDownload : public EditorTest {
protected:
    ModelDownload() : m_hub("ZRT_TEST_MODEL_HUB", (hub.url() + " whisper-owner language-owner").c_str()) {}
    // The stall limit is set through a free function and outlives the test object, so it is put
    // back to zero here.
    ~ModelDownload() override { editor::set_model_stall_for_tests(0s); }

    Result<std::string> download(const std::string& id = "turbo") { return editor::download_model(id, events.sink()); }
    fs::path part() const { return root / "models" / (std::string(turbo_file) + ".part"); }
    fs::path model() const { return root / "models" / turbo_file; }
    std::vector<Json> progress() const { return events.payloads("ed-model"); }

    FakeBackend hub;
    EventLog events;
    const std::string bytes = model_bytes();

private:
    // Must stay declared after `hub`: members are built in declaration order, and the constructor
    // needs the server's address to fill the variable.
    ScopedEnv m_hub;
};

TEST_F(ModelDownload, APartIsResumedWithARange) {
    // The part is a true prefix of the model, so the 900 bytes still to come complete it.
    write_text(part(), bytes.substr(0, 100));
    // Three pieces 300 ms apart, so that progress is reported on the way.
    hub.on("GET", turbo_path, ranged(bytes, 300, 300ms));
    auto result = download();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, ready_text);
    EXPECT_EQ(read_text(model()), bytes);
    EXPECT_FALSE(fs::exists(part()));
    ASSERT_EQ(hub.requests_to(turbo_path).size(), 1u);
    EXPECT_EQ(hub.requests_to(turbo_path)[0].header("Range"), "bytes=100-");

    auto sent = progress();
    ASSERT_GE(sent.size(), 2u) << "progress on the way and the final report";
    // The count starts from the 100 bytes already on disk, so progress does not fall back to zero
    // on a resume.
    EXPECT_GE(sent.front()[1].get<std::uint64_t>(), 100u);
    for (const auto& event : sent) {
        EXPECT_EQ(event[0], "turbo");
        EXPECT_EQ(event[2], 1000) << "the whole file's size, the resumed part included";
    }
    EXPECT_EQ(sent.back(), Json::array({"turbo", 1000, 1000}));
}

TEST_F(ModelDownload, AServerThatIgnoresTheRangeStartsTheFileOver) {
    // The filler differs from the model's first bytes. If the full answer were appended to the
    // part, the file would be 1100 bytes long and begin with x.
    write_text(part(), std::string(100, 'x'));
    hub.serve_file(turbo_path, bytes);
    ASSERT_EQ(outcome(download()), ready_text);
    EXPECT_EQ(read_text(model()), bytes);
    EXPECT_EQ(progress().back(), Json::array({"turbo", 1000, 1000}));
}

TEST_F(ModelDownload, WithoutALengthWhateverArrivesIsTheModel) {
    Reply reply = Reply::bytes(bytes);
    // Without a declared length a cut transfer can't be told from a finished one, so the end of
    // the body is taken as the end of the file. The total becomes known at that point, which is
    // why the last event alone carries 1000.
    reply.no_length = true;
    reply.trickle_piece = 400;
    reply.trickle_gap = 300ms;
    hub.reply("GET", turbo_path, reply);
    ASSERT_EQ(outcome(download()), ready_text);
    EXPECT_EQ(read_text(model()), bytes);
    auto sent = progress();
    ASSERT_GE(sent.size(), 2u);
    for (size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i][2], 0) << "an unknown size is 0";
    EXPECT_EQ(sent.back(), Json::array({"turbo", 1000, 1000}));
}

TEST_F(ModelDownload, APartialAnswerFromAnotherOffsetIsRefused) {
    write_text(part(), bytes.substr(0, 100));
    // The request asks for byte 100 but the answer starts at 0. Appending it would repeat the
    // first 100 bytes, so the download has to compare the Content-Range with the size of its part.
    hub.reply("GET", turbo_path, partial_reply(bytes, 0, 0));
    auto result = download();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "não consegui baixar " + std::string(turbo_file) +
                                  " (o servidor retomou a partir de outro byte, não do 100)");
    EXPECT_EQ(read_text(part()), bytes.substr(0, 100)) << "the part is kept as it was";
    EXPECT_FALSE(fs::exists(model()));
}

TEST_F(ModelDownload, APartHoldingTheWholeModelIsRenamed) {
    write_text(part(), bytes);
    Reply refused = Reply::empty(416);
    // A 416 names the full size after the slash. The part is 1000 bytes long as well, so there is
    // nothing left to fetch and it just needs its final name.
    refused.headers.emplace_back("Content-Range", "bytes */1000");
    hub.reply("GET", turbo_path, refused);
    ASSERT_EQ(outcome(download()), ready_text);
    EXPECT_EQ(read_text(model()), bytes);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(progress().back(), Json::array({"turbo", 1000, 1000}));

    // A 416 for a part of another size is an error, and the part stays.
    fs::remove(model());
    // Now 10 bytes stand against the 1000 in the header, so the same answer can't mean that the
    // file is complete. The model had to be removed first, because a model already in place ends
    // the call before a request is made.
    write_text(part(), bytes.substr(0, 10));
    auto again = download();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "não consegui baixar " + std::string(turbo_file) + " (HTTP 416)");
    EXPECT_TRUE(fs::exists(part()));
}

TEST_F(ModelDownload, AShortBodyIsIncompleteAndTheNextCallResumes) {
    Reply cut = Reply::bytes(bytes.substr(0, 600));
    // The header promises 1000 bytes and the body ends after 600. The missing 400 make the
    // download incomplete, so the part must not be renamed.
    cut.declared_length = 1000;
    hub.reply("GET", turbo_path, cut);
    auto first = download();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), incomplete_text);
    EXPECT_EQ(read_text(part()), bytes.substr(0, 600));

    // Replaces the cut reply on the same path. The request log still holds the first call, hence
    // the look at its last entry below.
    hub.on("GET", turbo_path, ranged(bytes));
    ASSERT_EQ(outcome(download()), ready_text);
    EXPECT_EQ(hub.requests().back().header("Range"), "bytes=600-");
    EXPECT_EQ(read_text(model()), bytes);
}

TEST_F(ModelDownload, AStalledBodyDropsTheConnection) {
    // A short limit keeps the test quick: the body stops arriving but the connection stays open,
    // so it is the limit that ends the wait.
    editor::set_model_stall_for_tests(1s);
    Reply stalled = Reply::bytes(bytes);
    stalled.stall_body = true;
    hub.reply("GET", turbo_path, stalled);
    auto result = download();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("a conexão caiu (")) << result.error();
    EXPECT_TRUE(result.error().ends_with("): continua de onde parou na próxima vez")) << result.error();
    // This byte comes from the stalled reply itself, as the model holds nothing but letters. It
    // shows that a dropped connection does not discard the part.
    EXPECT_EQ(read_text(part()), "{") << "what arrived is kept";
}

TEST_F(ModelDownload, ACancelKeepsTheChunkAndTheNextCallResumes) {
    // Ten pieces 100 ms apart take about a second, which leaves time for a report, and so for the
    // cancel, before the body is complete.
    hub.on("GET", turbo_path, ranged(bytes, 100, 100ms));
    // The first progress report cancels, as `ed_cancel` would.
    std::uint64_t reported = 0;
    auto result = editor::download_model("turbo", [&](std::string_view, Json payload) {
        if (reported == 0) editor::cancel_editor();
        reported = payload[1].get<std::uint64_t>();
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), paused_text);
    auto kept = read_text(part());
    // The part may hold more than the last report said, because bytes can be written after it. It
    // must still be an exact prefix of the model, or the next call would resume from damaged data.
    EXPECT_GE(kept.size(), reported);
    EXPECT_LT(kept.size(), 1000u);
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));
    EXPECT_FALSE(fs::exists(model()));

    ASSERT_EQ(outcome(download()), ready_text) << "the next download clears the flag";
    EXPECT_EQ(read_text(model()), bytes);
}

TEST_F(ModelDownload, OneDownloadOfAModelAtATime) {
    // A hundred pieces 50 ms apart last about five seconds, so the first download is still running
    // while the second is refused. Waiting for its request to reach the hub makes sure that it
    // started first.
    hub.on("GET", turbo_path, ranged(bytes, 10, 50ms));
    auto first = std::async(std::launch::async, [&] { return download(); });
    while (hub.requests_to(turbo_path).empty()) std::this_thread::sleep_for(5ms);

    EXPECT_EQ(download().error(), "Transcrição (recomendada) já está sendo baixado.");
    auto list = editor::build_model_list();
    EXPECT_TRUE(list[0].downloading) << "the row stays busy across refreshes";
    EXPECT_FALSE(list[1].downloading);
    EXPECT_EQ(hub.requests_to(turbo_path).size(), 1u);

    editor::cancel_editor();
    // Getting the result also waits for the first download to end, so the list asked for next no
    // longer shows it as running.
    EXPECT_EQ(first.get().error(), paused_text) << "the refused request did not clear the flag";
    EXPECT_FALSE(editor::build_model_list()[0].downloading);
}

TEST_F(ModelDownload, RedirectsAreFollowed) {
    Reply moved = Reply::empty(302);
    // The new address is absolute and stays on the fake server, but its path does not contain the
    // model's file name. The file must still be saved under the model's own name.
    moved.headers.emplace_back("Location", hub.url() + "/cdn/blob");
    hub.reply("GET", turbo_path, moved);
    hub.serve_file("/cdn/blob", bytes);
    ASSERT_EQ(outcome(download()), ready_text);
    EXPECT_EQ(read_text(model()), bytes);
}

TEST_F(ModelDownload, WhatIsNotDownloaded) {
    EXPECT_EQ(download("Turbo").error(), "modelo desconhecido");

    hub.reply("GET", turbo_path, Reply::json(404, Json{{"error", "no such file"}}));
    EXPECT_EQ(download().error(), "não consegui baixar " + std::string(turbo_file) + " (HTTP 404)");
    // The body of an error answer must not land in the part, or the next call would resume after
    // it.
    EXPECT_FALSE(fs::exists(part()));

    // Five bytes are enough: a file under the final name counts as the model, and its content and
    // size are not compared with anything.
    write_text(model(), "whole");
    // The 404 above left a request in the log, so it is emptied to let the next check speak for
    // the last call alone.
    hub.clear_requests();
    EXPECT_EQ(outcome(download()), "Transcrição (recomendada) já está baixado.");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(progress().empty());
}

TEST_F(ModelDownload, AQuickDownloadSendsOnlyTheFinalEvent) {
    hub.serve_file(turbo_path, bytes);
    ASSERT_TRUE(download().ok());
    // The exact list is compared: reports on the way are spaced in time, so a body that arrives at
    // once gives one event, the final one.
    EXPECT_EQ(progress(), std::vector<Json>{Json::array({"turbo", 1000, 1000})});
}

}  // namespace
}  // namespace zrt::testing
