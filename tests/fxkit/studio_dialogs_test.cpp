/*
 * Checks what the pickers and the preset import and export commands ask of the system dialog, and
 * what they answer to the page. Each test queues scripted answers first, then calls the command,
 * and may then read back the recorded requests. No real window opens, so the dialog's title,
 * filters and proposed name can be compared exactly.
 */
#include "fxkit/studio_fixture.h"
#include "services/dialogs.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;

namespace {

using StudioDialogs = Studio;

// Wraps the one filter in an array, because a request carries a list of filters even when it
// offers a single choice.
Json filter(const char* name, std::vector<std::string> extensions) {
    return Json::array({Json{{"name", name}, {"extensions", extensions}}});
}

}  // namespace

TEST_F(StudioDialogs, EachDialogAsksWithItsTitleFilterAndProposedName) {
    // The format is matched by exact case: "png" selects the PNG filter, but "PNG" and the unknown
    // "gif" both fall back to MP4. The suggested name is passed through even when its extension
    // disagrees with the filter, as with clip_fx.mp4 for ProRes. An empty preset name still gets
    // its extension, giving ".json".
    const struct { const char* command; Json args; const char* kind; const char* title; Json filters; const char* proposed; } cases[] = {
        {"dm_pick_video", Json::object(), "open_file", "Escolha um vídeo",
         filter("Vídeo", {"mp4", "mov", "m4v", "mkv", "avi", "mxf", "wmv"}), ""},
        {"dm_pick_output", {{"suggested", "clip_fx.mp4"}, {"format", "prores"}}, "save", "Salvar o render",
         filter("QuickTime ProRes", {"mov"}), "clip_fx.mp4"},
        {"dm_pick_output", {{"suggested", "a.mov"}, {"format", "png"}}, "save", "Salvar o render",
         filter("Sequência PNG", {"png"}), "a.mov"},
        {"dm_pick_output", {{"suggested", "a"}, {"format", "PNG"}}, "save", "Salvar o render",
         filter("Vídeo MP4", {"mp4"}), "a"},
        {"dm_pick_output", {{"suggested", "a"}, {"format", "gif"}}, "save", "Salvar o render", filter("Vídeo MP4", {"mp4"}), "a"},
        {"zc_preset_import", Json::object(), "open_file", "Importar preset do Dovedu Zud",
         filter("Preset do Dovedu Zud", {"json"}), ""},
        {"cr_preset_import", Json::object(), "open_file", "Importar preset do Scanline", filter("Preset do Scanline", {"json"}), ""},
        {"dm_preset_import", Json::object(), "open_file", "Importar preset do Datamosh", filter("Preset (JSON)", {"json"}), ""},
        {"dm_preset_export", {{"name", ""}, {"json", "{}"}}, "save", "Exportar preset", filter("Preset (JSON)", {"json"}), ".json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // A null entry plays a dialog that returns no path. The check for exactly one request in
        // every round also relies on this call clearing the requests of the round before.
        services::dialogs::script_answers_for_tests({nullptr});
        auto answer = call(c.command, c.args);
        ASSERT_TRUE(answer.ok()) << answer.error();
        // Without a path the export answers false, since it reports whether it saved; the others
        // answer null.
        EXPECT_EQ(*answer, std::string(c.command) == "dm_preset_export" ? Json(false) : Json(nullptr));
        auto requests = services::dialogs::scripted_requests_for_tests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["kind"], c.kind);
        EXPECT_EQ(requests[0]["title"], c.title);
        EXPECT_EQ(requests[0]["filters"], c.filters);
        EXPECT_EQ(requests[0]["proposed_name"], c.proposed);
    }
}

TEST_F(StudioDialogs, PickersAnswerThePathChosen) {
    // Answers are used up in call order. Three are enough for four calls, because the last call is
    // refused over its missing format.
    services::dialogs::script_answers_for_tests({"/clips/ação.mov", "/renders/out.mov", "/clips/l\xe1tin1.mov"});
    EXPECT_EQ(call("dm_pick_video").value(), "/clips/ação.mov");
    // The extra app key is ignored rather than refused.
    EXPECT_EQ(call("dm_pick_output", {{"suggested", "x.mp4"}, {"format", "mp4"}, {"app", 1}}).value(), "/renders/out.mov");
    // The byte E1 followed by "t" is not valid UTF-8, so that one byte becomes U+FFFD and the rest
    // of the name survives.
    EXPECT_EQ(call("dm_pick_video").value(), "/clips/l\uFFFDtin1.mov") << "a name that is not UTF-8 reaches the page as text";
    EXPECT_THAT(rejection_of("dm_pick_output", {{"suggested", "x.mp4"}}),
                ::testing::StartsWith("invalid args `format` for command `dm_pick_output`: "));
}
