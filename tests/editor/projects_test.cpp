/*
 * Covers the folder names derived from edit names, and the reading and rewriting of project files
 * when a cut is restored. The `Projects` tests write a small project, change it through
 * `restore_range` or the commands, and compare both the answer and the file on disk. They work on
 * one path, so writing a new project replaces the one before.
 */
#include "editor/editor.h"

#include "editor_fixture.h"
#include "support/answers.h"

#include <gtest/gtest.h>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProjectNames, FoldersMadeOfEditNames) {
    // Outer spaces are trimmed first, then other characters are replaced one for one by dashes,
    // and the cut to 60 comes last. So a lone tab becomes "-" rather than the default name, and 59
    // letters followed by spaces keep one space at the end. The limit counts characters, not
    // bytes: "é" with 59 letters is 61 bytes long and passes whole.
    const struct { std::string name; std::string folder; } cases[] = {
        {"", "Montagem"},
        {"   ", "Montagem"},
        {"\t", "-"},
        {"!!!", "---"},
        {"Vídeo 1/2: final", "Vídeo 1-2- final"},
        {std::string(70, 'a'), std::string(60, 'a')},
        {"  Minha edição  ", "Minha edição"},
        {"a.b\nc", "a-b-c"},
        {"日本語 ٣ Ⅻ x_y-z", "日本語 ٣ Ⅻ x_y-z"},
        {std::string(59, 'a') + "   b", std::string(59, 'a') + " "},
        {std::string(61, 'a').replace(0, 2, "é"), "é" + std::string(59, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor::project_dir_name(c.name), c.folder);
    }
}

class Projects : public EditorTest {
protected:
    // The file name is fixed, so a path returned earlier refers to whatever text was written last.
    std::string project(const std::string& text) {
        auto path = root / "p.zrv";
        write_text(path, text);
        return path.string();
    }
    // Reads the file again instead of using the command's answer, so it shows what was really
    // saved.
    Json restored(const std::string& path, std::uint64_t source = 0) {
        return Json::parse(read_text(path))["sources"][source]["restored"];
    }
};

TEST_F(Projects, RestoringTogglesOneRange) {
    auto path = project(R"({"name":"Demo","sources":[{"path":"/a.mp4","duration":30,"cuts":[{"t0":10,"t1":14,"kind":"pausa","reason":"silêncio"}]}]})");
    ASSERT_TRUE(editor::restore_range(path, 0, 10, 14, true).ok());
    // Both ends are 4 ms away from the stored range, so it is replaced by the new numbers instead
    // of gaining a neighbour. Switching off 10 to 14 below finds it by the same tolerance.
    ASSERT_TRUE(editor::restore_range(path, 0, 10.004, 13.996, true).ok());
    EXPECT_EQ(restored(path).dump(), "[[10.004,13.996]]") << "a range within 5 ms is the same one";
    auto answer = editor::restore_range(path, 0, 10, 14, false);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(restored(path), Json::array());
    EXPECT_EQ((*answer)["sources"][0]["restored"], Json::array());
}

TEST_F(Projects, TheFileIsRewrittenSortedAndCompact) {
    // The stored ranges are tidied on the way through: [1] is too short and ["a", 2] is not
    // numeric, so both go, while [3, 4, 5] keeps its first two values as 3.0 and 4.0. Unknown keys
    // and the null source survive.
    auto path = project("{\n  \"z\": 1,\n  \"name\": \"Demo\",\n  \"sources\": [\n    {\"path\": \"/a.mp4\", \"duration\": 30.0, "
                        "\"restored\": [[1], [\"a\", 2], [3, 4, 5]], \"extra\": {\"b\": 1, \"a\": 2.5}}, null\n  ]\n}\n");
    // Switching off a range that isn't there is no error, and the file is still rewritten in its
    // sorted, compact form.
    auto answer = editor::restore_range(path, 0, 100, 200, false);
    ASSERT_TRUE(answer.ok()) << answer.error();
    const std::string expected =
        R"({"name":"Demo","sources":[{"duration":30.0,"extra":{"a":2.5,"b":1},"path":"/a.mp4","restored":[[3.0,4.0]]},null],"z":1})";
    EXPECT_EQ(read_text(path), expected);
    EXPECT_EQ(answer->dump(), expected) << "the answer is the file's value, keys in order";

    // A null source becomes an object holding only its ranges.
    ASSERT_TRUE(editor::restore_range(path, 1, 2, 3, true).ok());
    EXPECT_EQ(Json::parse(read_text(path))["sources"][1].dump(), R"({"restored":[[2.0,3.0]]})");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(Projects, WhatCannotBeRestored) {
    auto path = project(R"({"sources":[{"cuts":[]}, 7]})");
    const std::string before = read_text(path);
    // The list has two sources, so index 2 is one past its end. A project without a list of
    // sources gets the same message, whereas a source that exists but is no object gets its own.
    EXPECT_EQ(editor::restore_range(path, 2, 0, 1, true).error(), "fonte não encontrada");
    EXPECT_EQ(editor::restore_range(path, 1, 0, 1, true).error(), "fonte inválida no projeto: não é um objeto");
    EXPECT_EQ(editor::restore_range(project("[1,2]"), 0, 0, 1, true).error(), "fonte não encontrada");
    EXPECT_EQ(editor::restore_range(project(R"({"sources":{}})"), 0, 0, 1, true).error(), "fonte não encontrada");
    path = project(R"({"sources":[{"cuts":[]}, 7]})");
    EXPECT_EQ(read_text(path), before);

    auto missing = (root / "nada.zrv").string();
    EXPECT_TRUE(editor::load_project(missing).error().starts_with(missing + ": ")) << editor::load_project(missing).error();
    EXPECT_FALSE(editor::load_project(project("{nope")).ok());
    // A lone 0xFF byte is not valid UTF-8. The error still starts with the path, so the user can
    // tell which file failed.
    EXPECT_TRUE(editor::load_project(project("\xff")).error().starts_with((root / "p.zrv").string() + ": "));
}

TEST_F(Projects, TheCommandsReadAndRewrite) {
    auto path = project(R"({"sources":[{"restored":[]}],"name":"Demo"})");
    auto loaded = call("ed_load", {{"path", path}});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // The file has `sources` first, but a loaded project comes back with its keys sorted, just as
    // a rewritten one does.
    EXPECT_EQ(loaded->dump(), R"({"name":"Demo","sources":[{"restored":[]}]})");
    // The whole number 2 is accepted as a time and stored as 2.0.
    auto answer = call("ed_restore", {{"path", path}, {"source", 0u}, {"t0", 1.5}, {"t1", 2}, {"on", true}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["sources"][0]["restored"].dump(), "[[1.5,2.0]]");
    // A negative index is answered like one past the end, not as a malformed argument.
    EXPECT_EQ(rejection_of("ed_restore", {{"path", path}, {"source", -1}, {"t0", 1}, {"t1", 2}, {"on", true}}),
              "fonte não encontrada");
}

}  // namespace
}  // namespace zrt::testing
