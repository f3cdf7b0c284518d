/*
 * Runs the dc_analyze command against a scripted fake analyzer and checks the answers, the events
 * and the files left in the cache folder. A test usually scripts the analyzer with play(), creates
 * a clip and calls analyze(), which hands back the dc-clip payloads. The analysis key ties the
 * parts together: it names the cached JSON, poster, proxy and thumbnail folder, so a test can
 * compute it beforehand and look for those files. The analyzer's recorded argument lists then tell
 * a cache hit from a real run.
 */
#include "decupador/logger_fixture.h"
#include "base/base64.h"
#include "base/files.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <utime.h>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;

namespace {

using Analysis = Logger;

// Accepts exactly 24 lowercase hexadecimal digits, the text of 12 bytes. A 23-digit string or one
// with an uppercase A fails.
bool is_key(const std::string& key) {
    return key.size() == 24 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The thumbnail folder is named after the key, so the last path component is the key. Use this on
// successful results: a failed clip has null thumbs, and get<std::string>() throws on null.
std::string key_of(const Json& clip_result) { return fs::path(clip_result["thumbs"].get<std::string>()).filename(); }

// Sets access and modification time to the same whole second, which makes fingerprints
// predictable. A failed ASSERT leaves this helper, not the test that called it.
void set_mtime(const std::string& path, time_t seconds) {
    struct utimbuf times{seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

}  // namespace

TEST_F(Analysis, TheSameClipTwiceHasOneKeyAndComesFromTheCacheTheSecondTime) {
    // Must exist before the first analysis, because its presence adds --scene to the arguments and
    // enters the key.
    write_text(analyzer().folder() / "scene.bin", "model");
    analyzer().play(fake_analyzer::analyzes(fake_analyzer::proxy_video()));
    // The space and the accented letters have to survive the JSON call, the argument list and the
    // answer unchanged.
    std::string clip = this->clip("praia ação.mov");

    auto first = analyze({clip});
    ASSERT_EQ(first.size(), 1u);
    const Json& r = first[0];
    std::vector<std::string> members;
    for (const auto& [name, value] : r.items()) members.push_back(name);
    // Comparing vectors fixes the order of the members as well as their names. The order is not
    // alphabetical, so it holds only while Json keeps insertion order.
    EXPECT_EQ(members, (std::vector<std::string>{"path", "analysis", "poster", "thumbs", "proxy", "error", "cached"}));
    EXPECT_EQ(r["path"], clip);
    EXPECT_EQ(r["error"], nullptr);
    EXPECT_EQ(r["cached"], false);
    std::string key = key_of(r);
    EXPECT_TRUE(is_key(key)) << key;
    // The key in the answer equals the one computed directly, which lets other tests predict cache
    // file names.
    EXPECT_EQ(key, decupador::analysis_key(clip, 6, analyzer_file()));
    EXPECT_EQ(r["thumbs"], (cache() / key).string());
    EXPECT_EQ(r["proxy"], (cache() / (key + ".mp4")).string());
    EXPECT_EQ(read_text(cache() / (key + ".mp4")), read_text(fake_analyzer::proxy_video()));
    // The poster travels as base64 of the PNG's bytes, while thumbs and proxy are given as paths.
    EXPECT_EQ(r["poster"], base64_encode(read_text(cache() / (key + ".png"))));
    // The analysis member is a string holding JSON text, so it needs a second parse before its
    // fields can be read.
    auto record = Json::parse(r["analysis"].get<std::string>());
    EXPECT_EQ(record["every"], 6);
    EXPECT_EQ(record["thumbStep"], 2);

    std::string c = cache().string() + "/" + key;
    // The whole argument list is compared in order. The step value sits at index 5, right after
    // --every.
    std::vector<std::string> expected = {"analyze", clip, "--out", c + ".json", "--every", "6", "--poster", c + ".png",
                                         "--thumbs", c, "--thumbw", "360", "--thumbstep", "2", "--proxy", c + ".mp4",
                                         "--proxyw", "640", "--scene", (analyzer().folder() / "scene.bin").string()};
    ASSERT_EQ(analyzer().runs().size(), 1u);
    EXPECT_EQ(analyzer().runs()[0], expected);

    auto second = analyze({clip});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["cached"], true);
    EXPECT_EQ(key_of(second[0]), key);
    EXPECT_EQ(second[0]["analysis"], r["analysis"]);
    EXPECT_EQ(second[0]["poster"], r["poster"]);
    EXPECT_EQ(second[0]["proxy"], r["proxy"]);
    EXPECT_EQ(analyzer().runs().size(), 1u) << "a hit does not run the analyzer";

    // The thumbnails it wrote are served at multiples of the record's thumbStep.
    EXPECT_EQ(call("dc_thumb", {{"dir", r["thumbs"]}, {"index", 4}}).value(), base64_encode("thumb 4"));
}

// Each variation is compared with the key of the touched clip, since that is the clip's state from
// the second set_mtime on. One input changes at a time, so an equal key points at the input that
// was ignored.
TEST_F(Analysis, ATouchedClipAnotherStepOrNoSceneModelGivesANewKey) {
    write_text(analyzer().folder() / "scene.bin", "model");
    analyzer().play(fake_analyzer::analyzes());
    std::string clip = this->clip("a.mov");
    set_mtime(clip, 1700000000);
    std::string original = decupador::analysis_key(clip, 6, analyzer_file());
    EXPECT_EQ(decupador::analysis_key(clip, 6, analyzer_file()), original);

    // A single second's difference is enough to make the old cache entry unreachable.
    set_mtime(clip, 1700000001);
    std::string touched = decupador::analysis_key(clip, 6, analyzer_file());
    EXPECT_NE(touched, original);
    EXPECT_NE(decupador::analysis_key(clip, 7, analyzer_file()), touched);
    // 6 + 256 is 262, or 0x106, whose lowest byte is again 6. A key that took in just that byte
    // would give both steps the same cache entry.
    EXPECT_NE(decupador::analysis_key(clip, 6 + 256, analyzer_file()), touched) << "all eight bytes of the step count";
    // The link leads to the same size and modification time, so the path text is what makes the
    // keys differ.
    fs::create_symlink(clip, temp("clips/link.mov"));
    EXPECT_NE(decupador::analysis_key(temp("clips/link.mov").string(), 6, analyzer_file()), touched)
        << "another path text to the same file";

    // Without the model the result may differ, so entries made with it must not be answered for
    // runs that lack it.
    fs::remove(analyzer().folder() / "scene.bin");
    std::string without_scene = decupador::analysis_key(clip, 6, analyzer_file());
    EXPECT_NE(without_scene, touched);
    auto results = analyze({clip});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(key_of(results[0]), without_scene);
    auto args = analyzer().runs().back();
    // The --scene pair comes last when present; without it the list ends with the value of
    // --proxyw.
    EXPECT_EQ(args.back(), "640") << "no --scene without scene.bin";
    EXPECT_THAT(args, ::testing::Not(::testing::Contains("--scene")));
}

TEST_F(Analysis, FingerprintsAreSizeAndWholeSecondsOrZeroWhenUnreadable) {
    std::string clip = this->clip("f.mov", "12345");
    set_mtime(clip, 1700000123);
    // Five bytes and the modification time, joined by a colon.
    EXPECT_EQ(decupador::file_fingerprint(clip), "5:1700000123");
    // A missing file gives a fixed text instead of an error.
    EXPECT_EQ(decupador::file_fingerprint(temp("missing")), "0:0");
    set_mtime(clip, -50);
    EXPECT_EQ(decupador::file_fingerprint(clip), "5:0") << "a time before 1970 counts as 0";
}

// Of the six lines, three yield events. "progress frame 3 of 10" skips the words and gives 3 and
// 10, "progress 7" has one number too few, and "progressing" is a different first word. "progress
// -2 +9" shows that signs are accepted and that the carriage return does not spoil the last
// number.
TEST_F(Analysis, ProgressNeedsTwoNumbersAndSkipsOtherWords) {
    analyzer().play(fake_analyzer::analyzes({}, Json::array({{{"out", "progress 3 10\n"
                                                                      "progress frame 3 of 10\n"
                                                                      "progress 7\n"
                                                                      "progress x y\n"
                                                                      "progressing 4 10\n"
                                                                      "progress -2 +9\r\n"}}})));
    std::string clip = this->clip("p.mov");
    auto results = analyze({clip});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"], nullptr);
    // The clip's path leads each payload, so the numbers can be matched to their clip when several
    // run at once.
    EXPECT_EQ(events_named("dc-progress"),
              (std::vector<Json>{Json::array({clip, 3, 10}), Json::array({clip, 3, 10}), Json::array({clip, -2, 9})}));
}

TEST_F(Analysis, EachFailureIsCarriedInItsClipWithEverythingElseNull) {
    // Builds a scenario for the analyze command from its steps and an exit code, 0 unless given.
    auto with_steps = [](Json steps, int exit = 0) { return Json{{"analyze", {{"steps", steps}, {"exit", exit}}}}; };
    // An error line outranks both a written analysis and exit code 0, and the last one is
    // reported. "error " with nothing after it still fails the clip, with an empty text rather
    // than null. "progress error x" and "errors" do not count as error lines, so exit code 4 falls
    // back to the general message, as does death by signal 9.
    const struct { const char* what; Json scenario; const char* error; } cases[] = {
        {"exit 0 without an analysis file", with_steps(Json::array()), "No such file or directory"},
        {"the last error line wins even after exit 0",
         with_steps(Json::array({{{"analysis", Json::object()}}, {{"out", "error primeiro\nprogress 1 2\nerror segundo\n"}}})),
         "segundo"},
        {"an empty error line", with_steps(Json::array({{{"out", "error \n"}}}), 0), ""},
        {"a progress line is never an error", with_steps(Json::array({{{"out", "progress error x\nerrors\n"}}}), 4),
         "o analisador parou com erro"},
        {"killed", Json{{"analyze", {{"steps", Json::array({{{"analysis", Json::object()}}})}, {"signal", 9}}}},
         "o analisador parou com erro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer().play(c.scenario);
        // Naming the clip after the case gives each case its own path and so its own key; no case
        // can meet another's cache file.
        std::string clip = this->clip(std::string(c.what) + ".mov");
        auto results = analyze({clip});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], (Json{{"path", clip}, {"analysis", nullptr}, {"poster", nullptr}, {"thumbs", nullptr},
                                    {"proxy", nullptr}, {"error", c.error}, {"cached", false}}));
        // Computed directly because thumbs is null in a failed result, which rules out key_of().
        std::string key = decupador::analysis_key(clip, 6, analyzer_file());
        EXPECT_FALSE(fs::exists(cache() / (key + ".json"))) << "a failed run leaves no analysis to be taken as a hit";
    }
}

TEST_F(Analysis, WithoutProxyOrPosterTheClipStillSucceeds) {
    // The single step writes the analysis and neither a poster nor a proxy; both are optional and
    // become null without failing the clip.
    analyzer().play({{"analyze", {{"steps", Json::array({{{"analysis", Json::object()}}})}}}});
    auto results = analyze({clip("n.mov")});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"], nullptr);
    EXPECT_EQ(results[0]["proxy"], nullptr);
    EXPECT_EQ(results[0]["poster"], nullptr);
    EXPECT_TRUE(results[0]["thumbs"].is_string());
}

TEST_F(Analysis, ClipsAndPackagesThatAreNotThereAreRefusedBeforeARun) {
    analyzer().play(fake_analyzer::analyzes());
    // A folder with a clip's name: existing is not enough, the path has to be a file.
    fs::create_directories(temp("clips/pasta.mov"));
    // One worker keeps the results in the order of the paths, which the indexes below rely on.
    auto results = analyze({temp("clips/pasta.mov").string(), temp("clips/sumiu.mov").string()}, 6, 1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["error"], "arquivo não encontrado");
    EXPECT_EQ(results[1]["error"], "arquivo não encontrado");
    // The analyzer's runs are logged here, so a missing log means that it was not started.
    EXPECT_FALSE(fs::exists(analyzer().folder() / "args.log"));

    std::string clip = this->clip("c.mov");
    // The package folder is still configured but its program is gone, which gets a different
    // message from having no package at all.
    fs::remove(analyzer_file());
    EXPECT_EQ(analyze({clip})[0]["error"], "pacote do Decupador incompleto: falta o analisador");
    ScopedEnv no_package("ZRT_DECUPADOR_PAYLOAD", nullptr);
    EXPECT_EQ(analyze({clip})[0]["error"], "Baixe o Decupador primeiro (botão Baixar).");
    // An empty variable is treated like one that is not set.
    ScopedEnv empty("ZRT_DECUPADOR_PAYLOAD", "");
    EXPECT_EQ(analyze({clip})[0]["error"], "Baixe o Decupador primeiro (botão Baixar).");
}

TEST_F(Analysis, ATruncatedAnalysisFileIsAnalyzedAgainRatherThanAnswered) {
    analyzer().play(fake_analyzer::analyzes());
    std::string clip = this->clip("t.mov");
    std::string key = decupador::analysis_key(clip, 6, analyzer_file());
    // Placed under the exact name a hit would use, but cut off mid-number. A file that merely
    // exists must not count as a hit; it has to parse.
    write_text(cache() / (key + ".json"), "{\"frames\": 48, \"fps\": 2");

    auto results = analyze({clip});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"], nullptr);
    EXPECT_EQ(results[0]["cached"], false);
    EXPECT_EQ(analyzer().runs().size(), 1u);
    EXPECT_TRUE(Json::accept(results[0]["analysis"].get<std::string>()));
    // The answer carries the file's text as it stands, and the broken content has been replaced.
    EXPECT_EQ(read_text(cache() / (key + ".json")), results[0]["analysis"]);

    EXPECT_EQ(analyze({clip})[0]["cached"], true) << "the new file is a hit";
}

TEST_F(Analysis, ACancelledClipLeavesNoAnalysisFile) {
    analyzer().play(fake_analyzer::hangs_while_writing());
    std::string clip = this->clip("k.mov");
    std::string key = decupador::analysis_key(clip, 6, analyzer_file());
    // Started in the background, because the analyzer hangs and this thread has to send the
    // cancel.
    auto run = start_call("dc_analyze", {{"paths", {clip}}, {"every", 6}, {"jobs", 1}});
    // Cancelling before the analyzer has started would leave no partial file, and the removal
    // checked at the end would prove nothing.
    ASSERT_TRUE(running("running.", 1));
    EXPECT_TRUE(fs::exists(cache() / (key + ".json"))) << "the analyzer began its file";
    EXPECT_EQ(call("dc_cancel").value(), nullptr);
    // Checked before get(), which would otherwise block the test if the cancel had no effect.
    ASSERT_TRUE(answered(run));
    EXPECT_EQ(run.get().value(), nullptr);
    // A cancelled clip is still reported, with its own error text, while the command itself
    // answers null.
    auto clips = events_named("dc-clip");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]["error"], "cancelado");
    EXPECT_FALSE(fs::exists(cache() / (key + ".json")));
}
