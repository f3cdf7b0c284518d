/*
 * Follows a dialog request through its possible sources of an answer, in this order: answers
 * scripted in memory, a queue file named by an environment variable, and the installed
 * DialogService. With none of them the dialog counts as cancelled and gives nullopt. Scripted
 * answers and the service outlive a single test, so the fixture clears both afterwards. The last
 * two tests work on GTK objects directly, for the file filter and for the message box, which needs
 * a display.
 */
#include "services/dialogs.h"
#include "shell/dialog_service.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::services::dialogs;

namespace {

// Takes the place of a window: it keeps each request as JSON and returns whatever answer the test
// set last. A string means one path, an array several, and null, the initial value, a cancelled
// dialog.
struct RecordingService : DialogService {
    std::vector<Json> requests;
    Json answer;
    Json show(const Request& request) override {
        requests.push_back(to_json(request));
        return answer;
    }
};

class DialogsTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a leftover service or scripted answer cannot reach the
    // next test.
    void TearDown() override {
        set_dialog_service(nullptr);
        script_answers_for_tests({});
    }
};

}  // namespace

TEST_F(DialogsTest, WithoutAWindowEveryDialogCountsAsCancelled) {
    // Depends on no service being installed and on ZRT_TEST_DIALOG_ANSWERS being unset, since a
    // queue file would be asked first.
    EXPECT_EQ(open_file("Abrir"), std::nullopt);
    EXPECT_EQ(open_files("Abrir"), std::nullopt);
    EXPECT_EQ(pick_folder("Pasta"), std::nullopt);
    EXPECT_EQ(save_file("Salvar", "saida.mp4"), std::nullopt);
}

TEST_F(DialogsTest, HandsTheRequestToTheServiceAndShapesItsAnswer) {
    auto service = std::make_shared<RecordingService>();
    // The test keeps its own pointer to the service, so it can change the answer between calls
    // without installing it again.
    set_dialog_service(service);
    service->answer = "/v/a.mp4";
    EXPECT_EQ(save_file("Salvar vídeo", "saida.mp4", {{"Vídeo", {"mp4", "mov"}}}, "/v"), "/v/a.mp4");
    EXPECT_EQ(service->requests.back(),
              Json::parse(R"({"kind":"save","title":"Salvar vídeo","proposed_name":"saida.mp4",
                              "filters":[{"name":"Vídeo","extensions":["mp4","mov"]}],"folder":"/v"})"));
    EXPECT_EQ(open_files("Abrir"), std::vector<std::string>{"/v/a.mp4"}) << "one path is a list of one";
    service->answer = Json::array({"/a", "/b"});
    EXPECT_EQ(open_files("Abrir"), (std::vector<std::string>{"/a", "/b"}));
    // A null answer has to become nullopt for several files as well, not an empty list.
    service->answer = nullptr;
    EXPECT_EQ(pick_folder("Pasta"), std::nullopt);
    EXPECT_EQ(open_files("Abrir"), std::nullopt);
}

TEST_F(DialogsTest, ScriptedAnswersComeFirstThenTheQueueFileWithALogOfRequests) {
    auto service = std::make_shared<RecordingService>();
    service->answer = "/from/service";
    set_dialog_service(service);
    zrt::testing::TempDir dir;
    auto queue = dir / "answers.json";
    // The null entry is an answer in its own right, a cancelled dialog, and must not fall through
    // to the service.
    zrt::testing::write_text(queue, R"(["/from/file", null])");
    zrt::testing::ScopedEnv env("ZRT_TEST_DIALOG_ANSWERS", queue.c_str());

    // One scripted answer and two in the file serve the first three requests: "Um" takes the
    // script, "Dois" the path from the file, "Três" its null. Only "Quatro" reaches the service.
    script_answers_for_tests({"/scripted"});
    EXPECT_EQ(open_file("Um", {{"Vídeo", {"mp4"}}}), "/scripted");
    EXPECT_EQ(open_file("Dois"), "/from/file");
    EXPECT_EQ(scripted_requests_for_tests(), std::vector<Json>{to_json(Request{Kind::OpenFile, "Um", {}, {{"Vídeo", {"mp4"}}}, {}})})
        << "the request that took the scripted answer, and only that one";
    // The file is rewritten after each answer taken from it, so a used entry is not given twice.
    EXPECT_EQ(zrt::testing::read_text(queue), "[null]");
    EXPECT_EQ(open_file("Três"), std::nullopt);
    EXPECT_EQ(open_file("Quatro"), "/from/service");
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0]["title"], "Quatro");
    // The log lies beside the queue file with one JSON object per line, and holds just the two
    // requests the file answered.
    EXPECT_EQ(zrt::testing::read_text(dir / "answers.json.log"),
              to_json(Request{Kind::OpenFile, "Dois", {}, {}, {}}).dump() + "\n" + to_json(Request{Kind::OpenFile, "Três", {}, {}, {}}).dump() + "\n");
}

TEST_F(DialogsTest, AQueueFileNestedTooDeeplyIsPassedOver) {
    auto service = std::make_shared<RecordingService>();
    service->answer = "/from/service";
    set_dialog_service(service);
    zrt::testing::TempDir dir;
    auto queue = dir / "answers.json";
    // The brackets balance, so the depth of 60000 is the only reason to pass the file over.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    zrt::testing::write_text(queue, deep);
    zrt::testing::ScopedEnv env("ZRT_TEST_DIALOG_ANSWERS", queue.c_str());
    EXPECT_EQ(open_file("Um"), "/from/service");
    // The file keeps its content: nothing was taken from it and nothing written back.
    EXPECT_EQ(zrt::testing::read_text(queue), deep);
}

TEST(FileFilter, MatchesTheExtensionInAnyLetterCase) {
    GtkFileFilter* filter = shell::extension_filter({"Vídeo", {"mp4", "mov", "m2ts"}});
    // A new filter has a floating reference; sinking it makes the test the owner, so the unref at
    // the end releases it.
    g_object_ref_sink(filter);
    // The extension counts only at the end of the name and after a dot, so a.mp4.txt and a bare
    // mp4 do not match.
    const std::pair<const char*, bool> cases[] = {
        {"a.mp4", true},   {"C0001.MP4", true}, {"clip.Mov", true}, {"B.M2TS", true},
        {"a.mp4.txt", false}, {"a.mkv", false}, {"mp4", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        GtkFileFilterInfo info{};
        // Tells GTK which fields are filled in. A filter rule that needs another field, such as
        // the MIME type, would not match on this alone.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info), expected);
    }
    g_object_unref(filter);
}

TEST(MessageDialog, ReadsCancelarAndOkWhateverTheSystemLanguage) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    const struct {
        const char* what;
        bool confirm;
        const char* cancel;  // null: no such button
    } cases[] = {{"confirmation", true, "_Cancelar"}, {"notice", false, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GtkWidget* dialog = shell::message_dialog(nullptr, c.confirm, "Sair da conta?");
        ASSERT_NE(dialog, nullptr);
        // GTK returns null for a response without a button, which becomes an empty text here, so
        // an absent button can be compared like a label.
        auto label = [&](gint response) -> std::string {
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
            return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
        };
        // The underscore marks the keyboard mnemonic and is part of the label text.
        EXPECT_EQ(label(GTK_RESPONSE_OK), "_OK");
        EXPECT_EQ(label(GTK_RESPONSE_CANCEL), c.cancel ? c.cancel : "");
        // The joined text is empty only if all three buttons are absent.
        EXPECT_EQ(label(GTK_RESPONSE_YES) + label(GTK_RESPONSE_NO) + label(GTK_RESPONSE_CLOSE), "") << "no stock buttons";
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "ZyrnTools");
        // GTK holds its own reference to a top-level window, so the dialog has to be destroyed
        // explicitly.
        gtk_widget_destroy(dialog);
    }
}
