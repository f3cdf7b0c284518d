/*
 * Checks the commands that ask for a video and for an output path, with native dialogs replaced by
 * scripted answers. The calls take those answers in order, and the recorded requests are then
 * compared for kind, title, proposed name and filters.
 */
#include "stabilizer/stabilizer_fixture.h"
#include "services/dialogs.h"

using namespace zrt;
using namespace zrt::testing;

namespace {
using StabilizerDialogs = Stabilizer;
}

TEST_F(StabilizerDialogs, TheClipAndOutputPickersAskWithTheirTitlesAndFilters) {
    // Four answers for the four calls below; nullptr stands for a dialog the user closed.
    services::dialogs::script_answers_for_tests({"/clips/ação.mov", nullptr, "/out/x_stab.mov", "/clips/l\xe1tin1.mov"});
    EXPECT_EQ(call("sz_pick_video").value(), "/clips/ação.mov");
    EXPECT_EQ(call("sz_pick_output", {{"suggested", "Take 1_stab.mov"}}).value(), nullptr) << "cancelled";
    EXPECT_EQ(call("sz_pick_output", {{"suggested", "x_stab.mov"}}).value(), "/out/x_stab.mov");
    // The byte E1 before "t" is not valid UTF-8, so U+FFFD takes its place.
    EXPECT_EQ(call("sz_pick_video").value(), "/clips/l\uFFFDtin1.mov") << "a name that is not UTF-8 reaches the page as text";

    auto requests = services::dialogs::scripted_requests_for_tests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["kind"], "open_file");
    EXPECT_EQ(requests[0]["title"], "Escolha um vídeo");
    EXPECT_EQ(requests[0]["filters"], Json::parse(R"([{"name": "Vídeo", "extensions":
        ["mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp"]}])"));
    EXPECT_EQ(requests[1]["kind"], "save");
    EXPECT_EQ(requests[1]["title"], "Salvar o vídeo estabilizado");
    EXPECT_EQ(requests[1]["proposed_name"], "Take 1_stab.mov");
    EXPECT_EQ(requests[1]["filters"], Json::parse(R"([{"name": "QuickTime ProRes 4444 XQ", "extensions": ["mov"]}])"));
}
