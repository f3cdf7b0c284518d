/*
 * Checks the commands through which a page reaches its tables, its file storage and the save
 * dialog. The gateway tests compare rejections as whole records of status, code and message, and
 * read the fake backend's recording to see what was sent or that nothing was. The saving tests
 * script the dialog's answers, then compare the dialog's recorded request and the bytes on disk.
 * The fixture supplies two accounts, which the ownership checks need, and puts the process-wide
 * test settings back afterwards.
 */
#include "community/community.h"

#include "services/dialogs.h"
#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <glib.h>

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::HasSubstr;

namespace {

// The two ids differ in letter case, so the path checks meet both lower-case and upper-case
// hexadecimal digits.
constexpr const char* ana_id = "0a1b2c3d-0000-4000-8000-0000000000ab";
constexpr const char* bia_id = "9F8E7D6C-1111-4000-8000-0000000000CD";

// The rejection of a call as the record the page receives; null when it resolved.
Json rejection_record(std::string_view name, const Json& args) {
    // A command that resolves where it should refuse gives null, which then fails the comparison
    // with the expected record.
    auto r = call(name, args);
    return r ? Json() : r.failure().value;
}

Json error_of(int status, const std::string& code, const std::string& message) {
    return Json{{"status", status}, {"code", code}, {"message", message}};
}

// Holds the accounts and the argument builders. The builders put every member into the object,
// with null for what was left out, so a test names just the values it cares about.
class LumoraGateway : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        backend.add_user(FakeUser{"lu@example.com", "segredo2", ana_id, true});
        backend.add_user(FakeUser{"bia@example.com", "segredo3", bia_id, true});
    }
    void TearDown() override {
        // The request limit and the scripted answers are set through free functions and not held
        // by the fixture. Left alone, the 300 ms limit of one test would carry over into the next.
        community::set_lumora_request_limit_for_tests({});
        services::dialogs::script_answers_for_tests({});
        BackendTest::TearDown();
    }

    Json rest(const std::string& method, const std::string& path, Json body = nullptr, Json prefer = nullptr) {
        return Json{{"method", method}, {"path", path}, {"body", body}, {"prefer", prefer}};
    }
    static Json storage(const std::string& op, const std::string& path, Json data = nullptr, Json type = nullptr) {
        return Json{{"op", op}, {"path", path}, {"data", data}, {"contentType", type}};
    }
    // Builds a path in the first user's folder: own("a.mp4") is that id followed by /videos/a.mp4.
    static std::string own(const std::string& file, const char* kind = "videos") {
        return std::string(ana_id) + "/" + kind + "/" + file;
    }
};

}  // namespace

TEST_F(LumoraGateway, RestSendsOnlyTheSubApplicationsTablesAndFunctions) {
    const struct { const char* path; const char* method; const char* sent_path; const char* sent_query; } sent[] = {
        {"lm_x?select=*&a=eq.1", "GET", "/rest/v1/lm_x", "select=*&a=eq.1"},
        {"rpc/lm_am_admin", "POST", "/rest/v1/rpc/lm_am_admin", ""},
        {"lm_entries_public?select=id,title&order=created_at.desc&limit=500", "GET", "/rest/v1/lm_entries_public",
         "select=id,title&order=created_at.desc&limit=500"},
    };
    // Among the refused are a missing lm_ prefix, upper-case letters, a further slash or a dot in
    // the name, a function without the prefix, a fragment, consecutive dots in the query and an
    // empty path.
    const char* refused[] = {"x_table", "lm_Entries", "LM_x", "lm_x/y", "rpc/foo", "rpc/lm_a/b", "lm_x.y",
                             "lm_x?a=eq.1#frag", "lm_x?a=eq...1", "lm_x?a=eq.%2e%2e/..", ""};

    // Refused before any request and before the session: nobody is logged in here.
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection_record("lm_rest", rest("GET", path)),
                  error_of(400, "bad_path", std::string("caminho não permitido: ") + path));
    }
    // Methods are matched by exact case, so "get" is refused like an unknown one. The message is
    // the method as given.
    EXPECT_EQ(rejection_record("lm_rest", rest("get", "lm_x")), error_of(400, "bad_method", "get"));
    EXPECT_EQ(rejection_record("lm_rest", rest("PUT", "lm_x")), error_of(400, "bad_method", "PUT"));
    EXPECT_TRUE(backend.requests().empty());

    // A valid path and method now reach the login check, which also ends the call before a
    // request.
    EXPECT_EQ(rejection_record("lm_rest", rest("GET", "lm_x")), error_of(401, "no_session", "faça login"));
    EXPECT_TRUE(backend.requests().empty());

    auto session = store_session(3600, "lu@example.com");
    for (const auto& c : sent) {
        SCOPED_TRACE(c.path);
        // Cleared for each row, so that the single request found below belongs to this path.
        backend.clear_requests();
        ASSERT_TRUE(call("lm_rest", rest(c.method, c.path)).ok());
        auto requests = backend.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, c.sent_path);
        EXPECT_EQ(requests[0].query, c.sent_query);
        EXPECT_EQ(requests[0].header("apikey"), FakeBackend::anon_key);
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + session.access_token);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        // A null prefer leaves the header out instead of sending it empty.
        EXPECT_FALSE(requests[0].header("Prefer"));
        EXPECT_EQ(requests[0].body, "");
    }
}

TEST_F(LumoraGateway, RestCarriesBodyAndPreferAndAnswersTheServersValue) {
    store_session(3600, "lu@example.com");
    backend.set_lm_admin(true);
    // The function answers with a bare true, which is passed on as it is and not wrapped in an
    // object.
    EXPECT_EQ(call("lm_rest", rest("POST", "rpc/lm_am_admin", Json::object())).value(), Json(true));

    // The row names no owner; the answer below does, although the body sent is still exactly this
    // row.
    Json row = {{"mission_id", "m1"}, {"stars", 3}};
    Json written = call("lm_rest", rest("POST", "lm_progress?on_conflict=user_id,mission_id", row,
                                        "return=representation,resolution=merge-duplicates"))
                       .value();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["user_id"], ana_id) << "the server fills the owner";
    auto post = backend.requests_to("/rest/v1/lm_progress").back();
    EXPECT_EQ(post.header("Prefer"), "return=representation,resolution=merge-duplicates");
    EXPECT_EQ(post.json(), row);

    // 204 without a body resolves null.
    backend.set_lm_rows("lm_votes", Json::array({Json{{"entry_id", "e1"}, {"user_id", ana_id}}}));
    auto removed = call("lm_rest", rest("DELETE", "lm_votes?entry_id=eq.e1", nullptr, "return=minimal"));
    ASSERT_TRUE(removed.ok()) << removed.error();
    // A null value must stay distinguishable from a rejection, hence the check for ok() before it.
    EXPECT_TRUE(removed->is_null());
    EXPECT_TRUE(backend.lm_rows("lm_votes").empty());
}

TEST_F(LumoraGateway, RestSendsTheMethodAskedForWithOrWithoutABody) {
    store_session(3600, "lu@example.com");
    // Four methods with and without a body give eight requests. A body must not turn a GET or a
    // DELETE into a POST.
    for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
        for (bool with_body : {false, true}) {
            SCOPED_TRACE(std::string(method) + (with_body ? " with a body" : " without a body"));
            backend.clear_requests();
            Json body = with_body ? Json{{"note", method}} : Json(nullptr);
            (void)call("lm_rest", rest(method, "lm_notes?id=eq.none", body));
            auto sent = backend.requests_to("/rest/v1/lm_notes");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].method, method);
            // For a GET nothing is claimed about the body, only that the method stays GET.
            if (with_body && std::string_view(method) != "GET") EXPECT_EQ(sent[0].json(), body);
        }
    }
    // Only the POST wrote a row: a read, a change or a removal that carries a body stays what it is.
    auto rows = backend.lm_rows("lm_notes");
    // The row comes from the POST that had a body; the POST without one left nothing behind.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["note"], "POST");
}

TEST_F(LumoraGateway, RestErrorAnswersBecomeTheErrorRecord) {
    store_session(3600, "lu@example.com");
    // The second row has a number as its code, which becomes an empty text, and its
    // error_description is put into the user's words. The third is not JSON, so the message is
    // made from the status.
    const struct { int status; const char* body; bool raw; Json expected; } cases[] = {
        {409, R"({"code":"23505","message":"duplicate key value violates unique constraint"})", false,
         error_of(409, "23505", "duplicate key value violates unique constraint")},
        {400, R"({"code":42,"error_description":"Invalid login credentials"})", false,
         error_of(400, "", "e-mail ou senha incorretos")},
        {502, "<html>bad gateway</html>", true, error_of(502, "", "o servidor respondeu 502")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Reply reply;
        reply.status = c.status;
        reply.body = c.body;
        reply.content_type = c.raw ? "text/html" : "application/json";
        backend.reply("GET", "/rest/v1/lm_challenges", reply);
        EXPECT_EQ(rejection_record("lm_rest", rest("GET", "lm_challenges?select=*")), c.expected);
    }

    point_at(FakeBackend::refused_url());
    Json network = rejection_record("lm_rest", rest("GET", "lm_challenges"));
    // No HTTP answer arrived, so there is no real status: 0 together with the code "network" marks
    // that case.
    EXPECT_EQ(network["status"], 0);
    EXPECT_EQ(network["code"], "network");
    EXPECT_THAT(network["message"].get<std::string>(), ::testing::StartsWith("sem conexão com o servidor ("));
}

TEST_F(LumoraGateway, RestEncodesSpacesControlAndNonAsciiBytesOfTheQuery) {
    store_session(3600, "lu@example.com");
    // The value holds a raw line break followed by what looks like a header line, plus a tab and
    // an escape that is already encoded.
    ASSERT_TRUE(call("lm_rest", rest("GET", "lm_profiles?select=*&display_name=eq.Zé da Luz\r\nX-Evil: 1\t%41")).ok());
    auto sent = backend.requests_to("/rest/v1/lm_profiles");
    ASSERT_EQ(sent.size(), 1u);
    // "é" becomes its two bytes %C3%A9 and the line break %0D%0A, while "%41" is left alone, so
    // encoded input is not encoded twice.
    EXPECT_EQ(sent[0].query, "select=*&display_name=eq.Z%C3%A9%20da%20Luz%0D%0AX-Evil:%201%09%41");
    // With the line break encoded, the rest stays part of the query and does not become a header.
    EXPECT_FALSE(sent[0].header("X-Evil"));
    // DEL and the control byte are encoded, and the tilde is kept.
    EXPECT_EQ(community::encode_query_bytes(std::string("a\x7f\x01~", 4)), "a%7F%01~");
}

TEST_F(LumoraGateway, WithoutBackendBothCommandsRejectWithStatusAndMessageOnly) {
    // Without this file the launcher has no account server configured.
    std::filesystem::remove(data / "backend.json");
    // This record has no code member, unlike those built by error_of, so the comparison also fails
    // if one appears.
    Json expected = {{"status", 0}, {"message", "servidor de contas não configurado neste launcher"}};
    EXPECT_EQ(rejection_record("lm_rest", rest("GET", "lm_x")), expected);
    EXPECT_EQ(rejection_record("lm_storage", storage("upload", own("a.mp4"), "AAAA")), expected);
    // Asking for the session still resolves; "server" false is how the page learns that there is
    // none.
    EXPECT_EQ(call("lm_session").value(), (Json{{"server", false}, {"user_id", ""}, {"email", ""}}));
}

TEST_F(LumoraGateway, SessionAnswersTheLoginOrEmptyFields) {
    EXPECT_EQ(call("lm_session").value(), (Json{{"server", true}, {"user_id", ""}, {"email", ""}}));

    store_session(3600, "lu@example.com");
    EXPECT_EQ(call("lm_session").value(), (Json{{"server", true}, {"user_id", ana_id}, {"email", "lu@example.com"}}));

    // Expiring within the minute with a refresh token the server no longer accepts.
    account::Session stale{"access-old", "refresh-gone", account::unix_now() + 10, "lu@example.com", ana_id};
    ASSERT_TRUE(account::save_session(location(), stale).ok());
    // A refused refresh reads like being logged out and not like an error: the server is there,
    // and the user fields are empty.
    EXPECT_EQ(call("lm_session").value(), (Json{{"server", true}, {"user_id", ""}, {"email", ""}}));
    EXPECT_FALSE(stored_item()) << "the refused refresh deleted the session";
}

TEST_F(LumoraGateway, StorageRefusesPathsOutsideTheBucketsShape) {
    store_session(3600, "lu@example.com");
    std::string owner(ana_id);
    // The rows change one part of a valid path at a time: a name of 121 characters, a leading dot,
    // unknown folder kinds, an id one character short, no file name, a space, a further slash and
    // an id with letters that are not hexadecimal.
    const std::string refused[] = {
        owner + "/videos/" + std::string(121, 'a'),
        owner + "/videos/.hidden.mp4",
        owner + "/video/a.mp4",
        owner + "/fotos/a.jpg",
        owner.substr(1) + "/videos/a.mp4",
        owner + "/videos/",
        owner + "/videos",
        owner + "/videos/a b.mp4",
        owner + "/videos/a/../b.mp4",
        "0a1b2c3d-0000-4000-8000-0000000000zz/videos/a.mp4",
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection_record("lm_storage", storage("upload", path, "AAAA")),
                  error_of(400, "bad_path", "caminho não permitido: " + path));
    }
    EXPECT_TRUE(backend.requests_to("/storage/v1/object/lumora/" + refused[0]).empty());
    // The counterpart of the first refused path: 120 characters are still accepted, and "models"
    // is a valid kind.
    EXPECT_TRUE(call("lm_storage", storage("upload", owner + "/models/" + std::string(120, 'a'), "AAAA")).ok());
}

TEST_F(LumoraGateway, StorageUploadsRemovesAndSignsInTheUsersFolder) {
    // The other user uploads first, so that an object exists which the next login does not own.
    store_session(3600, "bia@example.com");
    std::string theirs = std::string(bia_id) + "/videos/clip.mp4";
    ASSERT_TRUE(call("lm_storage", storage("upload", theirs, "AAEC", "video/mp4")).ok());

    auto session = store_session(3600, "lu@example.com");
    backend.clear_requests();
    // Uploading and removing need the path to begin with the caller's own id; signing, further
    // down, does not.
    Json not_owner = error_of(403, "not_owner", "só dá para mexer nos próprios arquivos");
    EXPECT_EQ(rejection_record("lm_storage", storage("upload", theirs, "AAAA")), not_owner);
    EXPECT_EQ(rejection_record("lm_storage", storage("remove", theirs)), not_owner);
    EXPECT_EQ(rejection_record("lm_storage", storage("move", theirs)), not_owner) << "owner checked before the op";
    // With an own path the ownership check passes, and the unknown operation itself is refused.
    EXPECT_EQ(rejection_record("lm_storage", storage("move", own("a.mp4"))), error_of(400, "bad_op", "move"));
    EXPECT_TRUE(backend.requests().empty());

    // Signing another user's object is how the team sees each other's videos.
    Json signed_url = call("lm_storage", storage("sign", theirs)).value();
    ASSERT_TRUE(signed_url.contains("url"));
    std::string url = signed_url["url"];
    EXPECT_THAT(url, ::testing::StartsWith(backend.url() + "/storage/v1/object/sign/lumora/" + theirs + "?token="));
    auto sign = backend.requests_to("/storage/v1/object/sign/lumora/" + theirs).at(0);
    EXPECT_EQ(sign.method, "POST");
    EXPECT_EQ(sign.json(), (Json{{"expiresIn", 3600}}));
    EXPECT_EQ(sign.header("Authorization"), "Bearer " + session.access_token);
    // Fetched without any headers: the token in the address has to be enough.
    auto fetched = platform::build_agent().send({"GET", url, {}, std::nullopt, {}, nullptr});
    ASSERT_TRUE(fetched.ok());
    // "AAEC" stands for the bytes 0, 1 and 2. The length is given because the first of them is a
    // NUL.
    EXPECT_EQ(fetched->body, std::string("\x00\x01\x02", 3));

    // Without a content type the object is octet-stream; without data it is empty.
    ASSERT_TRUE(call("lm_storage", storage("upload", own("m.glb", "models"), "aGk=")).ok());
    auto upload = backend.requests_to("/storage/v1/object/lumora/" + own("m.glb", "models")).at(0);
    EXPECT_EQ(upload.header("Content-Type"), "application/octet-stream");
    // Lets an upload replace an object that already exists at the path.
    EXPECT_EQ(upload.header("x-upsert"), "true");
    EXPECT_EQ(upload.body, "hi");
    ASSERT_TRUE(call("lm_storage", storage("upload", own("empty.mp4"))).ok());
    EXPECT_EQ(backend.stored_object(own("empty.mp4")), "");

    Json removed = call("lm_storage", storage("remove", own("empty.mp4"))).value();
    EXPECT_EQ(removed["message"], "Successfully deleted");
    EXPECT_FALSE(backend.stored_object(own("empty.mp4")));
    // The second removal finds nothing. The storage's own message comes through, under the code
    // "storage".
    EXPECT_EQ(rejection_record("lm_storage", storage("remove", own("empty.mp4"))),
              error_of(400, "storage", "Object not found"));

    Json broken = rejection_record("lm_storage", storage("upload", own("x.mp4"), "A*=="));
    EXPECT_EQ(broken["status"], 400);
    // Broken data is reported with a status and a message alone, so this cannot be compared with
    // error_of.
    EXPECT_FALSE(broken.contains("code"));
    EXPECT_THAT(broken["message"].get<std::string>(), HasSubstr("Base64"));
}

TEST_F(LumoraGateway, UploadsOutlastTheWholeRequestLimitOfOtherCalls) {
    store_session(3600, "lu@example.com");
    // Stores the object while no short limit is set; the sign call below needs something to sign.
    ASSERT_TRUE(call("lm_storage", storage("upload", own("slow.mp4"), "AAAA")).ok());
    // Each delayed answer takes 1200 ms, four times this limit, so a call that obeys the limit
    // cannot succeed.
    community::set_lumora_request_limit_for_tests(std::chrono::milliseconds(300));
    backend.delay("POST", "/storage/v1/object/lumora/" + own("slow.mp4"), std::chrono::milliseconds(1200));
    backend.delay("POST", "/storage/v1/object/sign/lumora/" + own("slow.mp4"), std::chrono::milliseconds(1200));

    auto upload = call("lm_storage", storage("upload", own("slow.mp4"), "AAEC"));
    EXPECT_TRUE(upload.ok()) << upload.error();
    EXPECT_EQ(backend.stored_object(own("slow.mp4")), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(rejection_record("lm_storage", storage("sign", own("slow.mp4")))["code"], "network")
        << "a sign call still ends on the whole-request limit";
}

TEST_F(LumoraGateway, SaveOffersTheFilterOfTheExtensionAndWritesTheBytes) {
    // The filter follows the text after the last dot, in lower case: "FOTO.JPG" offers "jpg". An
    // unknown ending gets the general name "Arquivo", and a name without an ending, or with
    // nothing after the dot, gets no filter.
    const struct { const char* name; Json filters; } cases[] = {
        {"cena-2026.lumora", Json::array({Json{{"name", "Cena do Lumora"}, {"extensions", {"lumora"}}}})},
        {"FOTO.JPG", Json::array({Json{{"name", "Foto JPEG"}, {"extensions", {"jpg"}}}})},
        {"a.jpeg", Json::array({Json{{"name", "Foto JPEG"}, {"extensions", {"jpeg"}}}})},
        {"ficha.png", Json::array({Json{{"name", "Imagem PNG"}, {"extensions", {"png"}}}})},
        {"take.Mp4", Json::array({Json{{"name", "Vídeo MP4"}, {"extensions", {"mp4"}}}})},
        {"notas.txt", Json::array({Json{{"name", "Arquivo"}, {"extensions", {"txt"}}}})},
        {"semextensao", Json::array()},
        {"ponto.", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Differs from the proposed name, so the checks show that the path chosen in the dialog is
        // the one written and returned.
        auto target = data / (std::string("out-") + c.name);
        services::dialogs::script_answers_for_tests({target.string()});
        EXPECT_EQ(call("lm_save_file", {{"name", c.name}, {"data", "aGVsbG8="}}).value(), target.string());
        EXPECT_EQ(read_text(target), "hello");
        auto asked = services::dialogs::scripted_requests_for_tests();
        // One dialog for this row, which also shows that scripting new answers starts the recorded
        // requests afresh.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0]["title"], "Salvar");
        EXPECT_EQ(asked[0]["proposed_name"], c.name);
        EXPECT_EQ(asked[0]["filters"], c.filters);
    }

    services::dialogs::script_answers_for_tests({(data / "v.mp4").string()});
    // The video command offers MP4 whatever the name says, here "video.webm". Empty data is valid
    // and makes an empty file.
    EXPECT_EQ(call("lm_save_video", {{"name", "video.webm"}, {"data", ""}}).value(), (data / "v.mp4").string());
    EXPECT_EQ(read_text(data / "v.mp4"), "");
    auto asked = services::dialogs::scripted_requests_for_tests().at(0);
    EXPECT_EQ(asked["title"], "Salvar o vídeo");
    EXPECT_EQ(asked["filters"], Json::array({Json{{"name", "Vídeo MP4"}, {"extensions", {"mp4"}}}}));
}

TEST_F(LumoraGateway, SaveCancelledBrokenOrUnwritable) {
    // A null answer plays the user closing the dialog: the command resolves null and does not
    // reject.
    services::dialogs::script_answers_for_tests({nullptr});
    EXPECT_TRUE(call("lm_save_file", {{"name", "a.png"}, {"data", "aGk="}}).value().is_null());
    services::dialogs::script_answers_for_tests({nullptr});
    EXPECT_TRUE(call("lm_save_video", {{"name", "a.mp4"}, {"data", "aGk="}}).value().is_null());

    services::dialogs::script_answers_for_tests({});
    // "aGk" lacks its fill character and is refused as broken.
    EXPECT_THAT(rejection_of("lm_save_file", {{"name", "a.png"}, {"data", "aGk"}}), HasSubstr("Base64"));
    EXPECT_TRUE(services::dialogs::scripted_requests_for_tests().empty()) << "no dialog for broken data";

    // The data is valid and the dialog answers, so the failure comes from writing into a folder
    // that does not exist. Its message begins with the path.
    auto missing = data / "no-such-folder" / "a.png";
    services::dialogs::script_answers_for_tests({missing.string()});
    EXPECT_THAT(rejection_of("lm_save_file", {{"name", "a.png"}, {"data", "aGk="}}),
                ::testing::StartsWith(missing.string() + ": "));
}

TEST_F(LumoraGateway, SavesTheSameBytesWhateverTheirSizeAgainstThePiecesTheyAreWrittenIn) {
    // The bytes are written a mebibyte at a time (whole groups of three: 1,048,575 bytes).
    constexpr size_t piece = (1 << 20) / 3 * 3;
    // The sizes stand around the piece boundary: below one group of three, one byte short of a
    // piece, exactly one, one byte over, and two pieces with two bytes left, which is 2,097,152.
    for (size_t size : {size_t{1}, size_t{2}, size_t{3}, piece - 1, piece, piece + 1, 2 * piece + 2}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The pattern spreads varied values over the file, so that a piece lost, repeated or out
        // of place would change the comparison.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        // GLib allocates this text. It is copied into args before g_free releases it.
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        Json args{{"name", "take.mp4"}, {"data", std::string(text)}};
        g_free(text);
        auto target = data / ("take-" + std::to_string(size) + ".mp4");
        services::dialogs::script_answers_for_tests({target.string()});
        // Odd sizes go through the video command and even ones through the other: a whole piece,
        // 1,048,575 bytes, through the first and one byte more through the second.
        ASSERT_EQ(call(size % 2 ? "lm_save_video" : "lm_save_file", args).value(), target.string());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
        EXPECT_TRUE(read_text(target) == bytes) << "the saved bytes differ";
    }
}

TEST_F(LumoraGateway, BrokenBase64IsRefusedBeforeTheDialogAndNothingIsWritten) {
    // 3,145,728 characters, a multiple of four, so the cases built from it fail for the character
    // and not for the length.
    std::string long_text(3 << 20, 'A');
    // Positions count from zero. A full piece is 1,398,100 characters of Base64, so the fault at
    // 3,000,000 lies in the third. In the last row, eight characters and the three of "aGk" put
    // the "=" at 11.
    const struct { const char* what; std::string data; const char* reason; } cases[] = {
        {"short of a group", "aGk", "Base64 inválido: o tamanho não é múltiplo de 4"},
        {"a space", "aG k", "Base64 inválido: caractere inesperado na posição 2"},
        {"a fault past the first pieces", long_text.substr(0, 3000000) + "*" + long_text.substr(3000001),
         "Base64 inválido: caractere inesperado na posição 3000000"},
        {"fill before the end", long_text.substr(0, 8) + "aGk=" + long_text.substr(0, 8), "Base64 inválido: caractere inesperado na posição 11"},
    };
    auto folder = data / "saves";
    std::filesystem::create_directories(folder);
    for (const char* command : {"lm_save_file", "lm_save_video"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            // An answer is ready, so a command that did ask would get a usable path and leave a
            // file for the check below to find.
            services::dialogs::script_answers_for_tests({(folder / "x.mp4").string()});
            EXPECT_EQ(rejection_of(command, {{"name", "x.mp4"}, {"data", c.data}}), c.reason);
            EXPECT_TRUE(services::dialogs::scripted_requests_for_tests().empty()) << "no dialog for broken data";
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing written";
        }
    }
}
