/*
 * Covers the editor's commands that need no engine: installing the host scripts, the two pickers,
 * a cancel with nothing running, and the download. The `HostScripts` tests work in the temporary
 * home and machine root of `EditorTest`, where After Effects exists only if a test adds it.
 * `EditorDownload` builds on the backend fixture instead, so it has to provide its own home and
 * host root before the download goes on to write the scripts.
 */
#include "editor/editor.h"

#include "editor_fixture.h"
#include "services/dialogs.h"
#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <gtest/gtest.h>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;

using HostScripts = EditorTest;

TEST_F(HostScripts, TheScriptsAreTheSourceFilesByteForByte) {
    EXPECT_EQ(editor::davinci_script_text(), read_text(source_dir() / "src/editor/Editor - Montar no DaVinci.lua"));
    EXPECT_EQ(editor::after_effects_script_text(), read_text(source_dir() / "src/editor/Editor - Montar no After.jsx"));
}

TEST_F(HostScripts, WithoutAfterEffectsOnlyDavinciIsListed) {
    auto answer = call("ed_install_scripts");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "Scripts instalados: DaVinci (Workspace > Scripts > Edit).");
    EXPECT_EQ(read_text(davinci_script()), std::string(editor::davinci_script_text()));
    // The DaVinci script alone is enough for the status to report the scripts as installed.
    EXPECT_TRUE(editor::editor_status().scripts);
}

TEST_F(HostScripts, EveryAfterEffectsVersionGetsItsScript) {
    auto ae2024 = add_after_effects("2024", "24.1");
    auto ae2025 = add_after_effects("2025", "25.0");
    // The 2024 version has no `Scripts` folder yet and the 2025 one holds an old script, so the
    // installation has to create in one place and overwrite in the other.
    write_text(ae2025, "old");
    auto answer = editor::install_editor_scripts();
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Two versions received the script, but the answer names After Effects once.
    EXPECT_EQ(*answer, "Scripts instalados: DaVinci (Workspace > Scripts > Edit), After Effects (Arquivo > Scripts).");
    EXPECT_EQ(read_text(ae2024), std::string(editor::after_effects_script_text()));
    EXPECT_EQ(read_text(ae2025), std::string(editor::after_effects_script_text()));
}

TEST_F(HostScripts, ADavinciFolderThatCannotBeMadeStopsTheInstallation) {
    auto ae = add_after_effects("2024", "24.1");
    // A plain file where the `Scripts` folder belongs makes creating `Scripts/Edit` fail whatever
    // the permissions. DaVinci is installed first, so its failure ends the whole call.
    write_text(home() / "Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts", "a file");
    auto answer = editor::install_editor_scripts();
    EXPECT_FALSE(answer.ok());
    EXPECT_FALSE(fs::exists(ae)) << "After Effects is not tried";
}

TEST_F(HostScripts, ThePickers) {
    // Each picker is cancelled once and then answered. A cancel gives an empty list for media but
    // null for a project, so a caller has to treat the two differently.
    services::dialogs::script_answers_for_tests({nullptr, Json::array({"/v/a.mp4", "/v/b.wav"}), nullptr, "/p/x.zrv"});
    EXPECT_EQ(outcome(call("ed_pick_media")), Json::array());
    EXPECT_EQ(outcome(call("ed_pick_media")), Json::array({"/v/a.mp4", "/v/b.wav"}));
    EXPECT_EQ(outcome(call("ed_pick_project")), Json(nullptr));
    EXPECT_EQ(outcome(call("ed_pick_project")), "/p/x.zrv");
    // Requests are kept in call order: 0 is the first media picker and 2 the first project picker.
    auto asked = services::dialogs::scripted_requests_for_tests();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0]["title"], "Escolha os vídeos e áudios");
    EXPECT_EQ(asked[0]["filters"][0]["name"], "Vídeo e áudio");
    EXPECT_EQ(asked[0]["filters"][0]["extensions"],
              Json::array({"mp4", "mov", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "webm", "3gp", "wav", "mp3", "m4a", "aac", "flac", "ogg"}));
    EXPECT_EQ(asked[2]["title"], "Abrir edição");
    EXPECT_EQ(asked[2]["filters"], Json::array({Json{{"name", "Edição do Editor"}, {"extensions", {"zrv"}}}}));
    EXPECT_EQ(asked[2]["folder"], (root / "data/editor/projetos").string());
    EXPECT_FALSE(fs::exists(root / "data/editor/projetos")) << "the dialog's folder is not created";
}

TEST_F(HostScripts, ACancelWithNothingRunningLeavesTheFlagSet) {
    auto answer = call("ed_cancel");
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->is_null());
    // The flag belongs to the process and outlives this test. The fixture's destructor lowers it;
    // otherwise a later direct `run_engine` would answer `cancelado` without starting anything.
    EXPECT_TRUE(editor::editor_jobs().cancel_flag());
}

// `ed_download` against the loopback backend: the package, then the host scripts.
class EditorDownload : public BackendTest {
protected:
    // Has to stay above `home`: members are initialized in order of declaration, and `home` takes
    // its path from this folder.
    TempDir hosts;
    ScopedEnv home{"HOME", (hosts / "home").c_str()};
};

TEST_F(EditorDownload, TheDownloadWritesTheHostScripts) {
    ops::set_host_root_for_tests(hosts / "mac");
    store_session(3600);
    // The served text, the hash and the size of 5 bytes in the reply below all describe the same
    // `2.0.0`, so they must be changed together.
    backend.serve_file("/files/VERSION", "2.0.0");
    backend.reply("POST", "/functions/v1/api/download",
                  Reply::json(200, Json{{"version", "2.0.0"},
                                        {"files", Json::array({Json{{"name", "VERSION"},
                                                                    {"url", backend.url() + "/files/VERSION"},
                                                                    {"sha256", ops::sha256_hex("2.0.0")},
                                                                    {"size", 5}}})}}));
    auto answer = call("ed_download");
    // Reset before the first ASSERT, which leaves the test on failure and would keep this root set
    // for the tests that follow.
    ops::set_host_root_for_tests({});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "Editor 2.0.0 pronto.");
    auto script = hosts / "home/Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Edit/"
                          "Editor - Montar no DaVinci.lua";
    EXPECT_EQ(read_text(script), std::string(editor::davinci_script_text()));
    EXPECT_EQ(editor::editor_status().downloaded, "2.0.0");
}

TEST_F(EditorDownload, WithoutBackendSettingsNothingIsDownloaded) {
    fs::remove(data / "backend.json");
    EXPECT_EQ(rejection_of("ed_download"), "servidor de contas não configurado neste launcher");
    EXPECT_TRUE(backend.requests().empty());
    // Writing the scripts would have created this home, so its absence shows that the refused
    // download did not go on to that step.
    EXPECT_FALSE(fs::exists(hosts / "home"));
}

}  // namespace
}  // namespace zrt::testing
