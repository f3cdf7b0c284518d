/*
 * Runs the `dc_*` commands and the folder scan against a scripted analyzer, scripted dialogs and a
 * temporary cache, then compares the answers and what is left on disk. The three fixture names are
 * aliases of one class, so they only group the tests. A test first prepares the world around the
 * command (`play`, `script_answers_for_tests`, files under `cache()`) and calls afterwards;
 * scripted dialog answers are used up in order, one for each call that opens a dialog. Refusals
 * are compared by their exact text, so a changed message fails here.
 */
#include "decupador/logger_fixture.h"
#include "base/base64.h"
#include "services/dialogs.h"

#include <gmock/gmock.h>

#include <fstream>

#include <sys/stat.h>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;
using ::testing::StartsWith;

namespace {

using Viewer = Logger;
using FolderScan = Logger;
using LoggerDialogs = Logger;

// Looks at one level only and in no fixed order, so callers compare with an empty list or a single
// name. A missing folder throws instead of passing for an empty one.
std::vector<std::string> names_under(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    return out;
}

}  // namespace

TEST_F(Viewer, TwoStillsAtOnceEachAnswerTheirOwnPicture) {
    analyzer().play(fake_analyzer::stills_on_release());
    std::string clip = this->clip("v.mov");
    auto first = start_call("dc_frame", {{"path", clip}, {"frame", 5}, {"maxw", 1920}});
    auto second = start_call("dc_frame", {{"path", clip}, {"frame", 9}, {"maxw", 1920}});
    // Released any earlier, one request could finish before the other began, and an output file
    // shared by both would go unnoticed.
    ASSERT_TRUE(running("frame.", 2)) << "both analyzers run before either writes";
    analyzer().release("go-frames");
    ASSERT_TRUE(answered(first));
    ASSERT_TRUE(answered(second));
    // The fake's picture is just the frame number, so a file mixed up between the requests would
    // show as a 9 answered for frame 5.
    EXPECT_EQ(first.get().value(), base64_encode("5"));
    EXPECT_EQ(second.get().value(), base64_encode("9"));

    auto runs = analyzer().runs();
    // Index 3, the frame value, is not compared in the loop: it differs between the runs, and two
    // runs started together may be logged in either order.
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& args : runs) {
        ASSERT_EQ(args.size(), 8u);
        EXPECT_EQ(args[0], "frame");
        EXPECT_EQ(args[1], clip);
        EXPECT_EQ(args[2], "--frame");
        EXPECT_EQ(args[4], "--out");
        EXPECT_EQ(fs::path(args[5]).parent_path(), cache());
        EXPECT_EQ(fs::path(args[5]).extension(), ".jpg");
        EXPECT_EQ(args[6], "--maxw");
        EXPECT_EQ(args[7], "1920");
    }
    EXPECT_NE(runs[0][5], runs[1][5]) << "a still file per request";
    EXPECT_THAT(names_under(cache()), ::testing::IsEmpty()) << "stills are not left in the cache";
}

TEST_F(Viewer, AStillAnswersTheFirstErrorLineOrTheMissingFileText) {
    // The first run writes no still, so the answer is the system's text for a missing file. In the
    // second, `warn` and `erro x` do not begin with `error `, so the third line gives the answer
    // without its prefix, and `error depois` comes too late. That run also writes its picture, so
    // an error line outranks a still that could be read.
    const struct { const char* what; Json scenario; const char* answer; } cases[] = {
        {"nothing written", {{"frame", {{"steps", Json::array()}}}}, "No such file or directory"},
        {"first error line, whatever the exit",
         {{"frame", {{"steps", Json::array({{{"out", "warn\nerro x\nerror além do fim\nerror depois\n"}}, {{"write_out_arg", "--frame"}}})}}}},
         "além do fim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer().play(c.scenario);
        EXPECT_EQ(rejection_of("dc_frame", {{"path", clip("f.mov")}, {"frame", 99999}, {"maxw", 640}}), c.answer);
    }
    // This comes last because the cases above need the package.
    ScopedEnv no_package("ZRT_DECUPADOR_PAYLOAD", nullptr);
    EXPECT_EQ(rejection_of("dc_frame", {{"path", "/x.mov"}, {"frame", 0}, {"maxw", 640}}),
              "Baixe o Decupador primeiro (botão Baixar).");
}

TEST_F(Viewer, ThumbnailsAreReadOnlyDirectlyInsideTheCache) {
    fs::path folder = cache() / "0123456789abcdef01234567";
    write_text(folder / "000000.jpg", "first");
    write_text(folder / "1234567.jpg", "far");
    write_text(folder / "000042.jpg", "forty-two");
    // The picture exists, so the refusal of `x/y` below comes from its depth and not from a
    // missing file.
    write_text(cache() / "x" / "y" / "000000.jpg", "deep");
    // The file name is the index padded to six digits: 42 reads `000042.jpg`, 1234567 is not cut,
    // and -3 is raised to 0 and reads `000000.jpg`. The folder must be a direct child of the cache
    // once its `..` parts are resolved. Comparing parent paths as text would not do, since the
    // textual parent of `cache()/..` is the cache itself. Index 2 shows that a missing picture in
    // a good folder has a text of its own.
    const struct { std::string dir; std::int64_t index; std::string answer; bool ok; } cases[] = {
        {folder.string(), -3, "first", true},
        {folder.string(), 1234567, "far", true},
        {folder.string(), 42, "forty-two", true},
        {folder.string() + "/", 42, "forty-two", true},
        {folder.string(), 2, "miniatura não encontrada", false},
        {(cache() / "..").string(), 0, "pasta de miniaturas inválida", false},
        {(cache() / "x" / "y").string(), 0, "pasta de miniaturas inválida", false},
        {cache().string(), 0, "pasta de miniaturas inválida", false},
        {(cache() / "x" / ".." / "..").string(), 0, "pasta de miniaturas inválida", false},
        {"/tmp", 0, "pasta de miniaturas inválida", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir + " " + std::to_string(c.index));
        auto answer = call("dc_thumb", {{"dir", c.dir}, {"index", c.index}});
        if (c.ok)
            EXPECT_EQ(answer.value(), base64_encode(c.answer));
        else
            EXPECT_EQ(answer.error(), c.answer);
    }
}

TEST_F(Viewer, AThumbnailIsReadOnlyWhereTheCacheReallyHoldsIt) {
    // Somewhere else on the machine, with names a thumbnail could have.
    fs::path home = temp("home");
    write_text(home / "000000.jpg", "private");
    write_text(home / "000001.jpg", "private too");
    fs::path real = cache() / "0123456789abcdef01234567";
    write_text(real / "000002.jpg", "thumb");
    fs::create_directories(cache());
    // By name both links sit where a thumbnail may be, so the refusal depends on where they lead.
    // The answer is the text for a missing picture, not the one for an invalid folder.
    fs::create_symlink(home, cache() / "linked");
    fs::create_symlink(home / "000001.jpg", real / "000001.jpg");
    ::mkfifo((real / "000003.jpg").c_str(), 0600);
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so a plain open
    // of index 3 would hang the test.
    const struct { const char* what; fs::path dir; std::int64_t index; } refused[] = {
        {"a folder that is a link out of the cache", cache() / "linked", 0},
        {"a thumbnail that is a link out of the cache", real, 1},
        {"a thumbnail that is no file (never waited on)", real, 3},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rejection_of("dc_thumb", {{"dir", c.dir.string()}, {"index", c.index}}), "miniatura não encontrada");
    }
    // A regular file in the same folder still answers, so the refusals above are due to the links
    // and the FIFO, not to the folder.
    EXPECT_EQ(call("dc_thumb", {{"dir", real.string()}, {"index", 2}}).value(), base64_encode("thumb"));
}

TEST_F(FolderScan, FindsTheVideosInByteOrderAndSkipsTheRest) {
    fs::path root = temp("material");
    // `a.MP4` and `d.M2TS` need a match that ignores case. `._b.mov` has a video extension and is
    // still skipped, while `.mov` is a bare name with no extension to `std::filesystem`.
    for (const char* name : {"b.mov", "a.MP4", "._b.mov", "notes.txt", "sub/c.mts", ".mov", "sem extensão", "sub/deep/d.M2TS"})
        write_text(root / name, "x");
    // Both links lead back to the root, one relative and one absolute; a scan that follows links
    // without remembering the folders it has seen would go round in circles.
    fs::create_symlink("..", root / "sub" / "up");
    fs::create_symlink(root, root / "sub" / "deep" / "back");
    // A link to a file is listed under its own path, so `b.mov` and `link.webm` both appear
    // although they are one video.
    fs::create_symlink(root / "b.mov", root / "link.webm");

    std::vector<std::string> expected = {(root / "a.MP4").string(), (root / "b.mov").string(), (root / "link.webm").string(),
                                         (root / "sub/c.mts").string(), (root / "sub/deep/d.M2TS").string()};
    EXPECT_EQ(decupador::scan_video_folder(root), expected) << "each folder once, even through the links back up";

    // The null is a cancelled dialog: the second call succeeds with null rather than failing.
    services::dialogs::script_answers_for_tests({root.string(), nullptr});
    EXPECT_EQ(call("dc_pick_folder").value(), (Json{{"root", root.string()}, {"files", expected}}));
    EXPECT_EQ(call("dc_pick_folder").value(), nullptr);
    auto requests = services::dialogs::scripted_requests_for_tests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["title"], "Escolha a pasta do material");
}

TEST_F(FolderScan, TheCapIsTestedOnlyBetweenFolders) {
    fs::path one = temp("one");
    fs::create_directories(one);
    for (int i = 0; i < 6000; ++i) std::ofstream(one / ("v" + std::to_string(i) + ".mp4"));
    EXPECT_EQ(decupador::scan_video_folder(one).size(), 6000u);

    fs::path many = temp("many");
    // After 50 folders the count is exactly 5000, which does not pass the cap yet. The next folder
    // brings it to 5100 and the scan ends with nine folders unread.
    for (int f = 0; f < 60; ++f) {
        fs::path folder = many / ("f" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i) std::ofstream(folder / ("v" + std::to_string(i) + ".mov"));
    }
    EXPECT_EQ(decupador::scan_video_folder(many).size(), 5100u) << "stops after the folder that passes 5000";
}

TEST_F(LoggerDialogs, ThePickerAsksForVideosAndAnswersTheChosenPaths) {
    services::dialogs::script_answers_for_tests({Json::array({"/m/b.mov", "/m/a.mp4"}), nullptr});
    // The dialog's order is kept, `b.mov` before `a.mp4`, unlike the sorted folder scan. A cancel
    // gives an empty list here, where the folder picker gives null.
    EXPECT_EQ(call("dc_pick_files").value(), Json::array({"/m/b.mov", "/m/a.mp4"}));
    EXPECT_EQ(call("dc_pick_files").value(), Json::array());
    auto requests = services::dialogs::scripted_requests_for_tests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["kind"], "open_files");
    EXPECT_EQ(requests[0]["title"], "Escolha os clipes");
    EXPECT_EQ(requests[0]["filters"],
              Json::array({Json{{"name", "Vídeo"},
                                {"extensions", {"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp"}}}}));
}

TEST_F(LoggerDialogs, SaveWritesTheWholeExportOrSaysWhyNot) {
    fs::path target = temp("export/decupagem.xml");
    // Far longer than the new content, so writing over it without truncating would leave a tail of
    // `o`.
    write_text(target, std::string(100000, 'o'));
    std::string content = "<xmeml>ação</xmeml>";
    Json args = {{"content", content}, {"name", "decupagem.xml"}, {"ext", "xml"}, {"label", "FCP7 XML"}};

    // One answer for each save below: an existing file, a cancel, and a path whose folder `sumiu`
    // does not exist and is not created for the export.
    services::dialogs::script_answers_for_tests({target.string(), nullptr, temp("sumiu/x.xml").string()});
    EXPECT_EQ(call("dc_save", args).value(), target.string());
    EXPECT_EQ(read_text(target), content) << "the old, longer file is replaced whole";
    EXPECT_EQ(names_under(target.parent_path()), std::vector<std::string>{"decupagem.xml"}) << "no temporary file left";
    EXPECT_EQ(call("dc_save", args).value(), nullptr);
    EXPECT_EQ(rejection_of("dc_save", args), "não consegui gravar: No such file or directory");

    auto requests = services::dialogs::scripted_requests_for_tests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["kind"], "save");
    EXPECT_EQ(requests[0]["title"], "Exportar a decupagem");
    EXPECT_EQ(requests[0]["proposed_name"], "decupagem.xml");
    EXPECT_EQ(requests[0]["filters"], Json::array({Json{{"name", "FCP7 XML"}, {"extensions", {"xml"}}}}));
}

TEST_F(LoggerDialogs, ClearingTheCacheCountsWhatWent) {
    EXPECT_EQ(call("dc_clear_cache").value(), "0 arquivos de análise apagados.");
    write_text(cache() / "k.json", "{}");
    write_text(cache() / "k.png", "p");
    write_text(cache() / "k" / "000000.jpg", "t");
    write_text(cache() / "stabtest" / "a" / "b.mp4", "s");
    write_text(temp("keep/me.txt"), "kept");
    fs::create_symlink(temp("keep"), cache() / "link");
    // The four files and the link make five; the folders `k`, `stabtest` and `a` go too but are
    // not counted.
    EXPECT_EQ(call("dc_clear_cache").value(), "5 arquivos de análise apagados.");
    EXPECT_THAT(names_under(cache()), ::testing::IsEmpty());
    EXPECT_EQ(read_text(temp("keep/me.txt")), "kept") << "a link is removed, not what it leads to";
}

TEST_F(LoggerDialogs, TheStateGivesThePackageVersionOrNothing) {
    // `?` stands for a package whose version is unknown, which differs from the empty string given
    // at the end for no package.
    EXPECT_EQ(call("dc_state").value(), (Json{{"downloaded", "?"}})) << "a package without VERSION";
    write_text(analyzer().folder() / "VERSION", " 2.4.1\n");
    EXPECT_EQ(call("dc_state").value(), (Json{{"downloaded", "2.4.1"}}));
    // A downloaded package comes before the one the variable names.
    write_text(temp("data/downloads/decupador/3.0.0/VERSION"), "3.0.0");
    EXPECT_EQ(call("dc_state").value(), (Json{{"downloaded", "3.0.0"}}));
    // Both sources have to go before the state is empty; with only the download removed, the
    // variable's package would answer 2.4.1 again.
    fs::remove_all(temp("data/downloads"));
    ScopedEnv no_package("ZRT_DECUPADOR_PAYLOAD", nullptr);
    EXPECT_EQ(call("dc_state").value(), (Json{{"downloaded", ""}}));
}
