/*
 * Checks installing, removing, reporting and choosing a Relayo package on a fake machine. A test
 * builds a package, adds the hosts it needs and then calls the library or the command. System
 * places are changed through the launcher, which a script replaces to count prompts; panels and
 * the old script lie under the home. Refusals are checked by their message and by the absence of
 * prompts and copied files.
 */
#include "live/internal.h"
#include "live_fixture.h"
#include "support/answers.h"

#include "account/account.h"

#include <gmock/gmock.h>

#include <zrt_version.h>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::read_text;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

class RelayoInstall : public zrt::testing::LiveMachine {
protected:
    // The script ends by running the command it was given, so files really change while each run
    // adds one line.
    RelayoInstall() {
        // Stands in for pkexec and counts the administrator prompts.
        use_launcher(script("count-prompts", "echo prompt >> '" + dir("prompts").string() + "'\nexec \"$@\""));
    }
    // Can be called again to put back parts a test removed. VERSION has a leading space and a line
    // break to show that the version is trimmed.
    fs::path make_package(const std::string& content = "v1") {
        auto pkg = dir("pkg");
        write_text(pkg / "Relayo.plugin/Contents/MacOS/Relayo", content);
        write_text(pkg / "Relayo.ofx.bundle/Contents/Linux-x86-64/Relayo.ofx", content);
        write_text(pkg / "HVK Relayo Status.jsx", "// painel " + content);
        write_text(pkg / "VERSION", " 2.3.0\n");
        return pkg;
    }
    // The file is absent until the first prompt, so absence means zero.
    size_t prompts() const {
        if (!fs::exists(dir("prompts"))) return 0;
        auto text = read_text(dir("prompts"));
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
    fs::path plugin(const std::string& ae) const { return root("Applications") / ae / "Plug-ins/Halvenor/Relayo.plugin"; }
    fs::path panel(const std::string& version) const {
        return home("Library/Preferences/Adobe/After Effects") / version / "Scripts/ScriptUI Panels/HVK Relayo Status.jsx";
    }
    fs::path ofx() const { return root("Library/OFX/Plugins/Relayo.ofx.bundle"); }
    fs::path old_lua() const {
        return home("Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility/HVK Relayo.lua");
    }
};

}  // namespace

TEST_F(RelayoInstall, InstallsIntoTwoAfterEffectsAndResolveWithOnePromptAndRemovesAgain) {
    auto pkg = make_package();
    add_after_effects("Adobe After Effects 2024");
    add_after_effects("Adobe After Effects 2025");
    add_resolve();
    // The 2025 panel goes into this existing 25.1 folder, while 2024 has no folder of its own here
    // and gets 24.0.
    fs::create_directories(home("Library/Preferences/Adobe/After Effects/25.1"));
    write_text(old_lua(), "-- antigo");

    auto r = install_relayo(pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Relayo instalado em 2 After Effects e no DaVinci Resolve.");
    // One prompt covers both plugins and the OpenFX bundle; a separate run per target would give
    // three.
    EXPECT_EQ(prompts(), 1u);
    EXPECT_EQ(read_text(plugin("Adobe After Effects 2024") / "Contents/MacOS/Relayo"), "v1");
    EXPECT_EQ(read_text(plugin("Adobe After Effects 2025") / "Contents/MacOS/Relayo"), "v1");
    EXPECT_EQ(read_text(ofx() / "Contents/Linux-x86-64/Relayo.ofx"), "v1");
    EXPECT_EQ(read_text(panel("24.0")), "// painel v1");
    EXPECT_EQ(read_text(panel("25.1")), "// painel v1");
    EXPECT_FALSE(fs::exists(old_lua()));

    auto state = relayo_state("9.9.9", pkg);
    EXPECT_EQ(state["payload_version"], "2.3.0");
    EXPECT_EQ(state["after_effects"][1]["plugin_state"], "atualizado");
    EXPECT_EQ(state["after_effects"][1]["panel_state"], "atualizado");
    EXPECT_EQ(state["resolve"]["ofx_state"], "atualizado");

    r = uninstall_relayo(pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Relayo removido.");
    EXPECT_EQ(prompts(), 2u);
    for (const auto& gone : {plugin("Adobe After Effects 2024"), plugin("Adobe After Effects 2025"), ofx(), panel("24.0"), panel("25.1")})
        EXPECT_FALSE(fs::exists(gone)) << gone;
}

// Without an After Effects preferences folder there is no place for the panel; the install still
// succeeds and must not create the folder itself.
TEST_F(RelayoInstall, AnAfterEffectsWithoutPreferencesGetsThePluginButNoPanel) {
    auto pkg = make_package();
    add_after_effects("Adobe After Effects 2025");
    auto r = install_relayo(pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Relayo instalado em 1 After Effects.");
    EXPECT_TRUE(fs::exists(plugin("Adobe After Effects 2025")));
    EXPECT_FALSE(fs::exists(home("Library/Preferences")));
    EXPECT_FALSE(fs::exists(ofx())) << "no Resolve, no OpenFX bundle";
}

TEST_F(RelayoInstall, RefusesBeforeTouchingAnything) {
    auto pkg = make_package();
    add_after_effects("Adobe After Effects 2025");
    fs::create_directories(home("Library/Preferences/Adobe/After Effects/25.0"));
    // An empty uninstall_error means removal is not tried in that case. The message names After
    // Effects first even when the processes are listed the other way round.
    const struct {
        const char* what;
        const char* missing;
        std::vector<std::string> running;
        std::string install_error;
        std::string uninstall_error;
    } cases[] = {
        {"the panel is missing", "HVK Relayo Status.jsx", {}, "pacote incompleto: falta HVK Relayo Status.jsx", ""},
        {"the OpenFX bundle is missing", "Relayo.ofx.bundle", {}, "pacote incompleto: falta Relayo.ofx.bundle", ""},
        {"After Effects runs", nullptr, {"after effects"},
         "Feche After Effects antes de continuar (os plugins ficam em uso).",
         "Feche After Effects antes de continuar (os plugins ficam em uso)."},
        {"both run", nullptr, {"resolve", "after effects"},
         "Feche After Effects e DaVinci Resolve antes de continuar (os plugins ficam em uso).",
         "Feche After Effects e DaVinci Resolve antes de continuar (os plugins ficam em uso)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the part the previous case removed, so that a running host is the one reason
        // left to refuse in the later cases.
        make_package();
        if (c.missing) fs::remove_all(pkg / c.missing);
        set_running(c.running);
        EXPECT_EQ(install_relayo(pkg).error(), c.install_error);
        if (!c.uninstall_error.empty()) {
            EXPECT_EQ(uninstall_relayo(pkg).error(), c.uninstall_error);
        }
        EXPECT_EQ(prompts(), 0u);
        EXPECT_FALSE(fs::exists(plugin("Adobe After Effects 2025")));
        EXPECT_FALSE(fs::exists(panel("25.0")));
    }
}

TEST_F(RelayoInstall, RemovalWithoutAfterEffectsStillRemovesTheBundleAndTheOldScript) {
    auto pkg = make_package();
    write_text(ofx() / "Contents/x", "old");
    write_text(old_lua(), "-- antigo");
    add_resolve();
    // Resolve alone is not enough to install. The refusal comes before any prompt and leaves the
    // old bundle and script for the removal below.
    EXPECT_EQ(install_relayo(pkg).error(), "Nenhum After Effects encontrado em /Applications.");
    EXPECT_EQ(prompts(), 0u);
    // With the applications folder gone, removal cannot rely on finding a host there.
    fs::remove_all(root("Applications"));

    auto r = zrt::testing::call("uninstall");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Relayo removido.");
    EXPECT_EQ(prompts(), 1u);
    EXPECT_FALSE(fs::exists(ofx()));
    EXPECT_FALSE(fs::exists(old_lua()));
}

TEST_F(RelayoInstall, TakesTheNewestDownloadWhenTheBackendIsSetAndElseTheBundledPackage) {
    auto bundled = relayo_payload_dir();
    EXPECT_EQ(bundled.filename(), "payload");
    write_text(dir("data") / "downloads/relayo/2.0.0/VERSION", "2.0.0");
    EXPECT_EQ(relayo_payload_dir(), bundled) << "without backend settings no download is looked at";
    // This setting outlives the test, so it has to be cleared at the end or later tests would look
    // at downloads too. EXPECT does not leave the test on failure, so the reset still runs.
    account::set_builtin_backend_for_tests(account::Backend{"http://127.0.0.1:9", "anon"});
    EXPECT_EQ(relayo_payload_dir(), dir("data") / "downloads/relayo/2.0.0");
    account::set_builtin_backend_for_tests(std::nullopt);
}

// The development list adds the relative path "payload", which depends on the working directory; a
// user's program gets only the absolute path beside it. ASSERT_GE guards the two indexes below.
TEST(RelayoPayload, AUsersProgramTakesThePackageOnlyFromBesideItself) {
    EXPECT_EQ(payload_candidates("/opt/zyrntools/payload", PayloadSources::BesideTheProgramOnly),
              std::vector<fs::path>{"/opt/zyrntools/payload"});
    auto test_build = payload_candidates("/opt/zyrntools/payload", PayloadSources::WithDevelopmentTree);
    ASSERT_GE(test_build.size(), 2u);
    EXPECT_EQ(test_build[0], "/opt/zyrntools/payload");
    EXPECT_EQ(test_build[1], "payload");
}

TEST_F(RelayoInstall, StateCarriesTheLaunchersOwnVersion) {
    auto r = zrt::testing::call("get_state");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["launcher_version"], zrt::launcher_version);
    // No package was made in this test, so "?" takes the place of a version.
    EXPECT_EQ((*r)["payload_version"], "?");
    std::vector<std::string> keys;
    for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
    // The order matters too: the keys are compared in the order the object holds them, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"launcher_version", "payload_version", "after_effects", "resolve", "runtime", "config"}));
    EXPECT_EQ((*r)["config"], Json(default_relayo_config()));
    EXPECT_EQ(zrt::testing::call("conflicts").value(), Json::array());
}

TEST_F(RelayoInstall, TheReportHasFourLinesWithNoHostAndTheErrorLineWhenThereIsOne) {
    auto r = zrt::testing::call("report");
    ASSERT_TRUE(r.ok()) << r.error();
    // Resolve gets its line even when it is missing, and the empty version leaves two spaces
    // before the bracket. After Effects has no line when none is found.
    EXPECT_EQ(r->get<std::string>(),
              std::string("ZyrnTools ") + zrt::launcher_version + " \u2014 Relayo ?\n"
              "DaVinci Resolve  (encontrado: false): OFX ausente, painel ausente\n"
              "AE aberto: false | serviço: inativo | DaVinci conectado: false | workers: 0 | frames entregues: 0 | cache ocioso: \n"
              "Config: workers=auto cache_max_mb=0 ram_reserve_gb=0 playback_f16=true main_prefetch=true disk_cache=true disk_cache_gb=50\n");

    auto pkg = make_package();
    add_after_effects("Adobe After Effects 2025");
    add_resolve("<plist><key>CFBundleShortVersionString</key><string>19.1</string></plist>");
    // Pid 70 has to run for the status file to count, and an error 5 ms old is recent enough to be
    // shown. Resolve runs but no instance is announced, so the service stays inactive.
    set_processes({{70, "resolve"}});
    write_text(activity("status/s.txt"), "pid=70\nlast_error=sem memória\nlast_error_ms_ago=5\nframes_served=12\n");
    write_text(activity("config.txt"), "disk_cache=off\nworkers=2\n");
    // The error line sits before Config and, with the After Effects line, brings this report to
    // six lines.
    EXPECT_EQ(build_relayo_report("1.0.0", pkg),
              "ZyrnTools 1.0.0 \u2014 Relayo 2.3.0\n"
              "Adobe After Effects 2025: plugin ausente, painel ausente\n"
              "DaVinci Resolve 19.1 (encontrado: true): OFX ausente, painel ausente\n"
              "AE aberto: false | serviço: inativo | DaVinci conectado: false | workers: 0 | frames entregues: 12 | cache ocioso: \n"
              "Último erro: sem memória\n"
              "Config: workers=2 cache_max_mb=0 ram_reserve_gb=0 playback_f16=true main_prefetch=true disk_cache=false disk_cache_gb=50\n");
}
