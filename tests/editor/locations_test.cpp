/*
 * Pins where the editor looks for its models, projects, engine and DaVinci script, and what the
 * status reports about them. The tests lay out files and folders under the fixture's `root`, then
 * ask the `editor` functions or the `ed_state` command what they see. Environment variables are
 * changed through `ScopedEnv`, so a setting lasts until the end of its block.
 */
#include "editor/editor.h"

#include "editor_fixture.h"
#include "support/answers.h"

#include <gtest/gtest.h>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;

using Locations = EditorTest;

TEST_F(Locations, TheStatusAnswersWithNothingThere) {
    auto answer = call("ed_state");
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Dumped text is compared rather than values, so 574 and 574.0 would differ here although JSON
    // equality takes them as the same number.
    EXPECT_EQ(answer->dump(),
              Json({{"downloaded", ""},
                    {"models", Json::array({
                                   Json{{"id", "turbo"}, {"what", "Transcrição (recomendada)"}, {"mb", 574}, {"ready", false}, {"downloading", false}},
                                   Json{{"id", "small"}, {"what", "Transcrição leve (PC sem placa de vídeo)"}, {"mb", 190}, {"ready", false}, {"downloading", false}},
                                   Json{{"id", "llm"}, {"what", "Notas das falas (escolhe os melhores trechos)"}, {"mb", 2497}, {"ready", false}, {"downloading", false}},
                               })},
                    {"projects", (root / "data/editor/projetos").string()},
                    {"scripts", false},
                    {"full_mp4", false}})
                  .dump());
    EXPECT_FALSE(fs::exists(root / "data")) << "asking creates nothing";
}

// The list comes in the order turbo, small, llm. Turbo has just its `.part` and llm is a folder of
// the right name, so small alone is ready.
TEST_F(Locations, ModelsAreReadyOnlyAsWholeFiles) {
    write_text(root / "models/ggml-small-q5_1.bin", "m");
    write_text(root / "models/ggml-large-v3-turbo-q5_0.bin.part", "half");
    fs::create_directories(root / "models/Qwen3-4B-Instruct-2507-Q4_K_M.gguf");  // a folder is no model
    auto list = editor::build_model_list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0].ready);
    EXPECT_TRUE(list[1].ready);
    EXPECT_FALSE(list[2].ready);
}

TEST_F(Locations, TheModelsFolderAndTheModelPaths) {
    EXPECT_EQ(editor::models_dir(), root / "models");
    {
        // An empty variable counts as unset and the folder falls back to the one under the data
        // directory. The fixture's value is back after the block, as the `llm` path below relies
        // on.
        ScopedEnv empty("ZRT_EDITOR_MODELS", "");
        EXPECT_EQ(editor::models_dir(), root / "data/editor/modelos");
    }
    EXPECT_EQ(editor::model_file_path("llm"), root / "models/Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    // Ids are matched exactly: a capital letter or a trailing blank makes an unknown model, not a
    // near match.
    EXPECT_EQ(editor::model_file_path("Turbo"), std::nullopt);
    EXPECT_EQ(editor::model_file_path("turbo "), std::nullopt);
}

TEST_F(Locations, ModelAddressesFollowTheHubSetting) {
    // The setting holds three words parted by blanks: the base address, the owner for the whisper
    // models and the owner for the language model. Addresses are just built here, so nothing has
    // to listen on that port.
    ScopedEnv hub("ZRT_TEST_MODEL_HUB", "http://127.0.0.1:9 whisper-owner language-owner");
    const auto models = editor::editor_models();
    EXPECT_EQ(editor::model_url(models[0]),
              "http://127.0.0.1:9/whisper-owner/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(editor::model_url(models[2]),
              "http://127.0.0.1:9/language-owner/Qwen3-4B-Instruct-2507-GGUF/resolve/main/Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
}

TEST_F(Locations, ThePackageAndItsEngine) {
    EXPECT_EQ(editor::engine_path().error(), "Baixe o Editor primeiro (botão Baixar).");

    // The variable names a package only while none has been downloaded.
    ScopedEnv payload("ZRT_EDITOR_PAYLOAD", (root / "payload").c_str());
    fs::create_directories(root / "payload");
    // A package folder without a VERSION file still counts as present, with "?" as its version.
    EXPECT_EQ(editor::editor_status().downloaded, "?");
    EXPECT_EQ(editor::engine_path().error(), "pacote do Editor incompleto: falta o edrender");
    write_text(root / "payload/edrender", "#!/bin/sh\n");
    // The engine is left without its execute bit, so `engine_path` itself has to set the mode to
    // 0755 before it answers.
    fs::permissions(root / "payload/edrender", fs::perms::owner_read);
    ASSERT_TRUE(editor::engine_path().ok());
    EXPECT_EQ(fs::status(root / "payload/edrender").permissions(), fs::perms(0755));

    // The variable is still set at this point, so the answers below show that a download wins over
    // it. The reported version has lost the blank and the newline written around it.
    write_text(root / "data/downloads/zyrncut/1.4.0/VERSION", " 1.4.0\n");
    EXPECT_EQ(editor::engine_dir(), root / "data/downloads/zyrncut/1.4.0");
    EXPECT_EQ(editor::editor_status().downloaded, "1.4.0");
}

TEST_F(Locations, TheScriptsFlagFollowsTheDavinciScript) {
    EXPECT_EQ(editor::davinci_script_path(), davinci_script());
    write_text(davinci_script(), "--");
    EXPECT_TRUE(editor::editor_status().scripts);
}

}  // namespace
}  // namespace zrt::testing
