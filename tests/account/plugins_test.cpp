/*
 * Tests installing, removing and reporting on the plug-ins of each product, on a machine laid out
 * as plain folders by the fixture. A typical test adds hosts, builds a package, calls
 * `install_plugins`, `remove_plugins` or `plugin_status`, and then checks both the text returned
 * and the files on disk. Returned texts are compared in full, so rewording a message breaks these
 * tests. The last two tests also go through the named commands, such as `cr_state`, to see the
 * same results as JSON.
 */
#include "account/plugins.h"
#include "ops/host_fixture.h"
#include "ops/internal.h"
#include "support/answers.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::ScopedEnv;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

class Plugins : public zrt::testing::HostMachine {
protected:
    // A complete package of `tool` under `<temp>/pkg`, with its VERSION file.
    fs::path make_package(const products::Product& tool, const std::string& content = "v1") {
        // The folder is the same for each call, so a second call puts back pieces a test deleted,
        // and a path kept from the first call stays good.
        auto pkg = dir("pkg");
        std::string name(tool.name);
        // The After Effects half exists only for products that support both hosts; the stabilizer
        // gets just the OpenFX bundle.
        if (tool.plugins == products::Plugins::AfterEffectsAndOfx) write_text(pkg / (name + ".plugin/Contents/MacOS/bin"), content);
        write_text(pkg / (name + ".ofx.bundle/Contents/Linux-x86-64/x.ofx"), content);
        write_text(pkg / std::string(tool.helper), "#!/bin/sh\n");
        // The trailing newline matters: the status test expects `1.2.0` without it.
        write_text(pkg / "VERSION", "1.2.0\n");
        return pkg;
    }
    fs::path ae_plugin(const std::string& folder, const products::Product& tool) {
        return root("Applications") / folder / "Plug-ins/Halvenor" / (std::string(tool.name) + ".plugin");
    }
    fs::path ofx_bundle(const products::Product& tool) {
        return root("Library/OFX/Plugins") / (std::string(tool.name) + ".ofx.bundle");
    }
};

}  // namespace

TEST_F(Plugins, InstallCopiesIntoEveryHostFound) {
    auto pkg = make_package(products::zyrncamera);
    add_after_effects("Adobe After Effects 2024");
    add_after_effects("Adobe After Effects 2025");
    auto r = account::install_plugins(products::zyrncamera, pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Dovedu Zud instalado em 2 After Effects.");
    EXPECT_EQ(read_text(ae_plugin("Adobe After Effects 2025", products::zyrncamera) / "Contents/MacOS/bin"), "v1");
    // The package does hold an OpenFX bundle, but with no Resolve on the machine it must not be
    // copied.
    EXPECT_FALSE(fs::exists(ofx_bundle(products::zyrncamera)));

    add_resolve();
    r = account::install_plugins(products::zyrncamera, pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Dovedu Zud instalado em 2 After Effects e DaVinci Resolve.");
    EXPECT_EQ(read_text(ofx_bundle(products::zyrncamera) / "Contents/Linux-x86-64/x.ofx"), "v1");

    // Hosts are looked up again on each install, so deleting both application folders drops After
    // Effects from the message.
    fs::remove_all(root("Applications/Adobe After Effects 2024"));
    fs::remove_all(root("Applications/Adobe After Effects 2025"));
    r = account::install_plugins(products::zyrncamera, pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Dovedu Zud instalado em DaVinci Resolve.");
}

TEST_F(Plugins, InstallRefusesBeforeChangingAnything) {
    auto pkg = make_package(products::zyrnblob);
    // The package is complete here, so the refusal can only come from finding no host.
    EXPECT_EQ(account::install_plugins(products::zyrnblob, pkg).error(),
              "Nenhum After Effects nem DaVinci Resolve encontrado.");

    add_resolve();
    set_running({"resolve"});
    EXPECT_EQ(account::install_plugins(products::zyrnblob, pkg).error(),
              "Feche DaVinci Resolve antes de continuar (os plugins ficam em uso).");
    EXPECT_EQ(account::remove_plugins(products::zyrnblob).error(),
              "Feche DaVinci Resolve antes de continuar (os plugins ficam em uso).");
    // With Resolve still marked as running, the cases below would not get as far as the package
    // check.
    set_running({});

    const struct { const char* item; } cases[] = {{"ZyrnBlob.plugin"}, {"ZyrnBlob.ofx.bundle"}, {"zbrender"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Restores the item deleted in the previous round, so that exactly one is missing and the
        // message can name only that one.
        make_package(products::zyrnblob);
        fs::remove_all(pkg / c.item);
        EXPECT_EQ(account::install_plugins(products::zyrnblob, pkg).error(), std::string("pacote incompleto: falta ") + c.item);
    }
    // No refusal so far may have left a partial copy behind.
    EXPECT_FALSE(fs::exists(ofx_bundle(products::zyrnblob)));

    // pkexec exits with 126 when the user dismisses the password dialog; the script imitates that.
    use_launcher(script("pkexec", "exit 126"));
    // The last round deleted `zbrender`; without a rebuild the install would fail on the package
    // and not on the launcher.
    make_package(products::zyrnblob);
    EXPECT_EQ(account::install_plugins(products::zyrnblob, pkg).error(), "permissão de administrador negada ou cancelada");
    EXPECT_FALSE(fs::exists(ofx_bundle(products::zyrnblob)));
}

TEST_F(Plugins, TheStabilizerHasOnlyTheOpenFxPlugin) {
    auto pkg = make_package(products::stabilizer);
    add_after_effects("Adobe After Effects 2025");
    // After Effects is present but is no host for this product, so the error names Resolve alone.
    EXPECT_EQ(account::install_plugins(products::stabilizer, pkg).error(), "DaVinci Resolve não encontrado.");
    add_resolve();
    auto r = account::install_plugins(products::stabilizer, pkg);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Stabilizer instalado em DaVinci Resolve.");
    EXPECT_FALSE(fs::exists(ae_plugin("Adobe After Effects 2025", products::stabilizer)));

    auto status = account::plugin_status(products::stabilizer);
    ASSERT_EQ(status.hosts.size(), 1u);
    // The package built above does not count as a payload, because nothing in this test points to
    // it. An installed plug-in with nothing to compare against is `desconhecido`.
    EXPECT_EQ(status.hosts[0], (account::HostState{"DaVinci Resolve", "desconhecido"})) << "no payload yet";

    ASSERT_EQ(account::remove_plugins(products::stabilizer).value(), "Plugins do Stabilizer removidos.");
    EXPECT_FALSE(fs::exists(ofx_bundle(products::stabilizer)));
    // Only the product's own bundle goes; the folder shared with other OpenFX plug-ins has to
    // survive.
    EXPECT_TRUE(fs::is_directory(root("Library/OFX/Plugins")));
}

TEST_F(Plugins, RemovalRunsTheJobEvenWithoutHosts) {
    auto ae = add_after_effects("Adobe After Effects 2025");
    write_text(ae_plugin("Adobe After Effects 2025", products::datamosh) / "Contents/x", "x");
    // Resolve is never added in this test, yet its bundle must still be removed.
    write_text(ofx_bundle(products::datamosh) / "Contents/x", "x");
    ASSERT_EQ(account::remove_plugins(products::datamosh).value(), "Plugins do Datamosh removidos.");
    // This folder held nothing but the plug-in and goes with it, while `Plug-ins` belongs to the
    // host and stays.
    EXPECT_FALSE(fs::exists(ae / "Plug-ins/Halvenor"));
    EXPECT_TRUE(fs::is_directory(ae / "Plug-ins"));
    EXPECT_FALSE(fs::exists(ofx_bundle(products::datamosh)));

    fs::remove_all(ae);
    use_launcher(script("launcher", "cat \"$3\" > \"$0.job\"; printf ok > \"$(dirname \"$3\")/result.txt\""));
    ASSERT_EQ(account::remove_plugins(products::datamosh).value(), "Plugins do Datamosh removidos.");
    auto job = ops::parse_job(read_text(dir("launcher.job")));
    ASSERT_TRUE(job.ok());
    // The bundle was already deleted above, but the job names it all the same. The empty first
    // member means there is no source to copy, and After Effects adds no entry once its folder is
    // gone.
    EXPECT_EQ(job->ops, (std::vector<ops::FileOp>{{std::nullopt, ofx_bundle(products::datamosh).string()}}));
}

TEST_F(Plugins, StatusComparesEachHostWithThePayload) {
    add_after_effects("Adobe After Effects 2024");
    add_after_effects("Adobe After Effects 2025");
    write_text(ae_plugin("Adobe After Effects 2024", products::rastrel) / "Contents/MacOS/bin", "v1");

    auto status = account::plugin_status(products::rastrel);
    EXPECT_EQ(status.downloaded, "");
    // A missing plug-in is `ausente` even without a payload; one that is there cannot be judged
    // until a payload exists.
    EXPECT_EQ(status.hosts, (std::vector<account::HostState>{{"Adobe After Effects 2024", "desconhecido"},
                                                              {"Adobe After Effects 2025", "ausente"}}));
    EXPECT_FALSE(status.resolve_found);

    make_package(products::rastrel);
    zrt::testing::ScopedEnv payload("ZRT_RASTREL_PAYLOAD", dir("pkg").c_str());
    add_resolve();
    // The planted copies carry no version, so the state has to come from file contents: `v1`
    // equals the package and is `atualizado`, `old` differs and is `desatualizado`.
    write_text(ofx_bundle(products::rastrel) / "Contents/Linux-x86-64/x.ofx", "old");
    status = account::plugin_status(products::rastrel);
    EXPECT_EQ(status.downloaded, "1.2.0");
    EXPECT_EQ(status.hosts, (std::vector<account::HostState>{{"Adobe After Effects 2024", "atualizado"},
                                                              {"Adobe After Effects 2025", "ausente"},
                                                              {"DaVinci Resolve", "desatualizado"}}));
    EXPECT_TRUE(status.resolve_found);

    // Without VERSION the payload still counts as downloaded, shown as `?` and not as the empty
    // text used for no payload. The host states stay as they were.
    fs::remove(dir("pkg/VERSION"));
    auto answer = zrt::testing::call("cr_state");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->dump(),
              R"({"downloaded":"?","hosts":[{"name":"Adobe After Effects 2024","state":"atualizado"},)"
              R"({"name":"Adobe After Effects 2025","state":"ausente"},{"name":"DaVinci Resolve","state":"desatualizado"}],)"
              R"("resolve_found":true})");
}

TEST_F(Plugins, EachFamilysCommandsReachItsOwnPlugins) {
    const struct {
        const char* family;
        const products::Product* tool;
    } families[] = {
        {"zc", &products::zyrncamera}, {"zs", &products::zyrnshift}, {"zb", &products::zyrnblob},
        {"cr", &products::rastrel},    {"dm", &products::datamosh},  {"sz", &products::stabilizer},
    };
    add_resolve();
    for (const auto& installed : families) {
        SCOPED_TRACE(std::string("installed: ") + installed.family);
        // One bundle is planted per round, and all six families are then asked, so a command wired
        // to the wrong product shows up as a wrong state.
        write_text(ofx_bundle(*installed.tool) / "Contents/x", "x");
        // Only the family whose plug-in is there finds it.
        for (const auto& asked : families) {
            SCOPED_TRACE(std::string("asked: ") + asked.family);
            auto state = zrt::testing::call(std::string(asked.family) + "_state");
            ASSERT_TRUE(state.ok()) << state.error();
            const char* expected = asked.tool == installed.tool ? "desconhecido" : "ausente";
            EXPECT_EQ((*state)["hosts"].dump(), Json::array({{{"name", "DaVinci Resolve"}, {"state", expected}}}).dump());
        }
        // Also clears the machine for the next round, where this family must read as `ausente`
        // again.
        auto removed = zrt::testing::call(std::string(installed.family) + "_uninstall");
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_EQ(*removed, "Plugins do " + std::string(installed.tool->label) + " removidos.");
        EXPECT_FALSE(fs::exists(ofx_bundle(*installed.tool))) << "its own plug-in is the one removed";
    }
}
