/*
 * Runs the preview commands against fake tool programs that log their arguments and follow
 * scripted steps. A preview writes its parameters to `preview.json` in the tool's work folder,
 * starts the program, and answers with `preview.png` in base64. Both names are fixed for a tool,
 * so its previews have to take turns, while those of different tools may overlap.
 */
#include "fxkit/studio_fixture.h"
#include "base/base64.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;

namespace {

using Previews = Studio;

Json preview_args(const std::string& params, std::int64_t frame = 12, std::int64_t maxw = 960) {
    return {{"path", "/clips/a.mov"}, {"params", params}, {"sets", Json::array()}, {"frame", frame}, {"maxw", maxw}};
}

// The fake writes its parameters as its picture, so an answer shows which request it belongs to.
Json params_as_picture(Json before = Json::array()) {
    // The caller's steps run ahead of the start mark, which lets a test hold the program back
    // before it does its work.
    Json steps = std::move(before);
    steps.push_back({{"mark", "start"}});
    steps.push_back({{"copy_params_to_out", true}});
    // Keeps the program busy between its two marks, so overlapping runs would log "start" twice in
    // a row.
    steps.push_back({{"sleep_ms", 150}});
    steps.push_back({{"mark", "end"}});
    return {{"preview", {{"steps", steps}}}};
}

}  // namespace

TEST_F(Previews, PreviewsOfOneToolRunOneAfterAnotherEachAnsweringItsOwnPicture) {
    camera().play(params_as_picture());
    auto thumb = start_call("zc_preview", preview_args("{\"look\":\"thumb\"}", 3, 240));
    auto main = start_call("zc_preview", preview_args("{\"look\":\"main\"}"));
    ASSERT_TRUE(answered(thumb));
    ASSERT_TRUE(answered(main));
    // If the second call replaced the shared parameters or picture too early, one caller would
    // receive the other's text here.
    EXPECT_EQ(thumb.get().value(), base64_encode("{\"look\":\"thumb\"}"));
    EXPECT_EQ(main.get().value(), base64_encode("{\"look\":\"main\"}"));
    EXPECT_EQ(read_text(camera().folder() / "marks.log"), "start\nend\nstart\nend\n");

    fs::path work = data() / "ZyrnCamera/work";
    auto runs = camera().runs();
    ASSERT_EQ(runs.size(), 2u);
    // Either call may get its turn first, so the run is found by its frame: index 5 is the value
    // that follows "--frame".
    const auto& thumb_run = runs[0][5] == "3" ? runs[0] : runs[1];
    EXPECT_EQ(thumb_run, (std::vector<std::string>{"preview", "/clips/a.mov", "--params", (work / "preview.json").string(),
                                                   "--frame", "3", "--out", (work / "preview.png").string(),
                                                   "--maxw", "240"}));
}

TEST_F(Previews, PreviewsOfTwoToolsRunSideBySide) {
    // Each waits for the other to have started: run one after the other, both would time out.
    camera().play(params_as_picture({{{"touch", temp("camera-running")}}, {{"wait_for", temp("shift-running")}}}));
    // Mirrors the camera's script: it announces itself first and waits second. With the two steps
    // swapped, both programs would wait for a file that neither has made.
    shift().play(params_as_picture({{{"touch", temp("shift-running")}}, {{"wait_for", temp("camera-running")}}}));
    auto a = start_call("zc_preview", preview_args("camera"));
    auto b = start_call("zs_preview", preview_args("shift"));
    ASSERT_TRUE(answered(a));
    ASSERT_TRUE(answered(b));
    EXPECT_EQ(a.get().value(), base64_encode("camera"));
    EXPECT_EQ(b.get().value(), base64_encode("shift"));
}

TEST_F(Previews, AnOldPictureIsNeverAnswered) {
    write_text(data() / "ZyrnCamera/work/preview.png", "old picture");
    // The program reports success but writes no picture. The old one must be gone before the run,
    // or it would be read back as the new answer.
    camera().play({{"preview", {{"exit", 0}}}});
    EXPECT_EQ(rejection_of("zc_preview", preview_args("{}")), "No such file or directory");

    // With the variable unset the program can't be found, so the call ends at the lookup, after
    // its parameters have been saved.
    ScopedEnv none("ZRT_ZYRNCAMERA_PAYLOAD", nullptr);
    EXPECT_EQ(rejection_of("zc_preview", preview_args("{\"n\":2}")), "Baixe o Dovedu Zud primeiro (botão Instalar).");
    EXPECT_EQ(read_text(data() / "ZyrnCamera/work/preview.json"), "{\"n\":2}") << "written before the lookup";
}

TEST_F(Previews, DatamoshPreviewsPassTheirClipsBeforeTheParametersAndANegativeFrame) {
    datamosh().play({{"preview", {{"steps", {{{"write_out", "png"}}}}}}});
    fs::path work = data() / "Datamosh/work";
    Json args = {{"a", "/a.mov"}, {"b", "/b.mov"}, {"params", "{}"}, {"sets", {"startFrame=1"}},
                 {"frame", -5}, {"overlap", 8}, {"maxw", 960}};
    auto answer = call("dm_preview", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, base64_encode("png"));
    // The second clip and the overlap come ahead of the parameters, and the sets go last, with
    // "--set" in front of the value. The frame is passed on with its minus sign rather than raised
    // to zero.
    EXPECT_EQ(datamosh().runs().back(),
              (std::vector<std::string>{"preview", "/a.mov", "--b", "/b.mov", "--overlap", "8", "--params",
                                        (work / "preview.json").string(), "--frame", "-5", "--out",
                                        (work / "preview.png").string(), "--maxw", "960", "--set", "startFrame=1"}));
    args.erase("b");
    ASSERT_TRUE(call("dm_preview", args).ok());
    EXPECT_EQ(datamosh().runs().back()[1], "/a.mov");
    // `overlap` is still among the arguments, but without a second clip it is left out along with
    // "--b", so "--params" follows the first clip directly.
    EXPECT_EQ(datamosh().runs().back()[2], "--params");
}
