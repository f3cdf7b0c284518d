/*
 * Runs the search for host applications against a made-up machine: the HostMachine fixture points
 * system folders, home and process list at temporary data, and the tests fill these before each
 * call. Installations are found by their folders, their plugin and panel states come from
 * comparing with a package folder, and running hosts are recognised by process name. The last test
 * reaches the same replacements through environment variables, as a separate program has to.
 * Expected messages and states are the literal Portuguese texts, so a change of wording shows up
 * here.
 */
#include "ops/host_fixture.h"
#include "ops/internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace zrt;
using zrt::testing::write_text;
namespace fs = std::filesystem;

using Hosts = zrt::testing::HostMachine;

TEST_F(Hosts, AfterEffectsInstallationsAndTheirPanelFolders) {
    add_after_effects("Adobe After Effects 2025");
    add_after_effects("Adobe After Effects 2024");
    add_after_effects("Adobe After Effects CC 2019");
    fs::create_directories(root("Applications/Adobe After Effects 2023"));  // no application inside
    fs::create_directories(root("Applications/Adobe After Effects"));       // too short a name
    auto prefs = home("Library/Preferences/Adobe/After Effects");
    // Minor versions compare as numbers: 25.10 beats 25.2, which would win as text. The entries
    // 25, 25.x and 25. lack a usable minor part, 26.99 belongs to another major, and 24.6.1 shows
    // that a third part is accepted.
    for (const char* name : {"25.0", "25.2", "25.10", "25", "25.x", "25.", "26.99", "24.6.1"})
        fs::create_directories(prefs / name);

    auto found = ops::find_after_effects({});
    // Three of the five folders qualify, and they come sorted by name.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "Adobe After Effects 2024");
    EXPECT_EQ(found[1].name, "Adobe After Effects 2025");
    EXPECT_EQ(found[2].name, "Adobe After Effects CC 2019");

    auto ae2025 = root("Applications/Adobe After Effects 2025");
    EXPECT_EQ(found[1].dir, ae2025.string());
    EXPECT_EQ(found[1].plugin_path, (ae2025 / "Plug-ins/Halvenor/Relayo.plugin").string());
    // The year in the folder name selects the major version of the preferences: 2025 looks for
    // 25.*, 2024 for 24.*.
    EXPECT_EQ(found[1].panel_path, (prefs / "25.10/Scripts/ScriptUI Panels/HVK Relayo Status.jsx").string());
    EXPECT_EQ(found[0].panel_path, (prefs / "24.6.1/Scripts/ScriptUI Panels/HVK Relayo Status.jsx").string());
    EXPECT_EQ(found[2].panel_path, "") << "no year, no panel";
    EXPECT_EQ(found[2].panel_state, "ausente");

    fs::remove_all(prefs / "24.6.1");
    EXPECT_EQ(ops::find_after_effects({})[0].panel_path, (prefs / "24.0/Scripts/ScriptUI Panels/HVK Relayo Status.jsx").string())
        << "only other majors: <major>.0, whether it exists or not";

    // Without the preferences folder there is no fallback to <major>.0 either; the path stays
    // empty.
    fs::remove_all(prefs);
    for (const auto& install : ops::find_after_effects({})) EXPECT_EQ(install.panel_path, "");
}

TEST_F(Hosts, TheRelayoStatesCompareWithThePackage) {
    auto ae = add_after_effects("Adobe After Effects 2025");
    write_text(dir("pkg/Relayo.plugin/Contents/x"), "v2");
    // Same relative path as in the package but other content, so the plugin is outdated, while the
    // panel below has equal bytes and is current.
    write_text(ae / "Plug-ins/Halvenor/Relayo.plugin/Contents/x", "v1");
    write_text(dir("pkg/HVK Relayo Status.jsx"), "panel");
    write_text(home("Library/Preferences/Adobe/After Effects/25.0/Scripts/ScriptUI Panels/HVK Relayo Status.jsx"), "panel");
    write_text(dir("pkg/HVK Relayo.lua"), "lua");
    write_text(ops::relayo_lua_path(), "lua");
    write_text(dir("pkg/Relayo.ofx.bundle/Contents/y"), "ofx");

    auto found = ops::find_after_effects(dir("pkg"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].plugin_state, "desatualizado");
    EXPECT_EQ(found[0].panel_state, "atualizado");
    Json record = found[0];
    // The first nine characters show that name leads the record, so the order of the fields is
    // part of what is checked.
    EXPECT_EQ(record.dump().substr(0, 9), R"({"name":")");

    auto resolve = ops::find_resolve(dir("pkg"));
    // The application is absent, yet the panel state is still worked out, because the Lua file
    // lies under home and does not depend on the application folder.
    EXPECT_FALSE(resolve.found);
    EXPECT_EQ(resolve.ofx_state, "ausente");
    EXPECT_EQ(resolve.panel_state, "atualizado");
    EXPECT_EQ(ops::ofx_bundle_target(), root("Library/OFX/Plugins/Relayo.ofx.bundle"));
    EXPECT_EQ(ops::find_resolve_utility_dir(),
              home("Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility"));
}

TEST_F(Hosts, ResolveAndItsVersion) {
    auto resolve = ops::find_resolve({});
    EXPECT_FALSE(resolve.found);
    EXPECT_EQ(resolve.version, "");
    // The name is filled in even when nothing was found.
    EXPECT_EQ(resolve.name, "DaVinci Resolve");

    add_resolve();
    resolve = ops::find_resolve({});
    EXPECT_TRUE(resolve.found) << "found without an Info.plist";
    EXPECT_EQ(resolve.version, "");

    // Called again on the existing folder, this only adds the plist. The spaces around the number
    // must be trimmed.
    add_resolve("<dict>\n\t<key>CFBundleShortVersionString</key>\n\t<string> 19.1.3 </string>\n</dict>");
    EXPECT_EQ(ops::find_resolve({}).version, "19.1.3");
    Json record = ops::find_resolve({});
    EXPECT_EQ(record.dump(),
              R"({"found":true,"name":"DaVinci Resolve","version":"19.1.3","ofx_state":"ausente","panel_state":"ausente"})");
}

TEST(Plist, ShortVersionIsReadAsText) {
    // The version counts only if a <string> follows the key with nothing but white space between
    // them. A different key, an <integer> or a repeated key in that place gives an empty result,
    // as does text without these tags.
    const struct { const char* text; const char* version; } cases[] = {
        {"<key>CFBundleShortVersionString</key><string>18.6</string>", "18.6"},
        {"<key>CFBundleShortVersionString</key>\n    <string>\n18.6\n</string>", "18.6"},
        {"<key>CFBundleVersion</key><string>18.6</string>", ""},
        {"<key>CFBundleShortVersionString</key><integer>1</integer>", ""},
        {"<key>CFBundleShortVersionString</key><key>CFBundleShortVersionString</key><string>1</string>", ""},
        {"bplist00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ops::plist_short_version(c.text), c.version);
    }
}

TEST_F(Hosts, PayloadVersion) {
    write_text(dir("a/VERSION"), " 1.4.2\n");
    // These bytes are not valid UTF-8. Unreadable text and the missing file of folder c both give
    // "?", so a caller gets a string in either case.
    write_text(dir("b/VERSION"), "\xff\xfe");
    EXPECT_EQ(ops::read_payload_version(dir("a")), "1.4.2");
    EXPECT_EQ(ops::read_payload_version(dir("b")), "?");
    EXPECT_EQ(ops::read_payload_version(dir("c")), "?");
}

TEST_F(Hosts, RunningHostsRefusal) {
    // A null message stands for no refusal. "resolver" must not match "resolve", so names are
    // compared whole. In the last case the message names After Effects first although the process
    // list has it second.
    const struct { std::vector<std::string> running; const char* message; } cases[] = {
        {{}, nullptr},
        {{"bash", "resolver"}, nullptr},
        {{"resolve"}, "Feche DaVinci Resolve antes de continuar (os plugins ficam em uso)."},
        {{"after effects"}, "Feche After Effects antes de continuar (os plugins ficam em uso)."},
        {{"resolve", "after effects"}, "Feche After Effects e DaVinci Resolve antes de continuar (os plugins ficam em uso)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running.size());
        // Replaces the list of the previous case, so the cases do not add up.
        set_running(c.running);
        auto running = ops::running_hosts();
        bool ae = std::find(c.running.begin(), c.running.end(), "after effects") != c.running.end();
        bool resolve = std::find(c.running.begin(), c.running.end(), "resolve") != c.running.end();
        EXPECT_EQ(running.ae_running, ae);
        EXPECT_EQ(running.resolve_running, resolve);
        auto message = ops::running_hosts_message();
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_EQ(message, std::nullopt);
    }
}

TEST(ProcessList, PsOutputIsReadLineByLine) {
    // Four lines survive: a line needs a number followed by a name, so "bogus line", "12" and the
    // empty line are dropped. Names lose their folders, outer white space and the carriage return,
    // and become lower case: "x/y/Z\r" gives "z".
    auto list = platform::parse_process_list(
        "    1 init\n  402 /Applications/After Effects\n 77   Resolve  \nbogus line\n12\n\n 9 x/y/Z\r\n");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].pid, 1);
    EXPECT_EQ(list[0].name, "init");
    EXPECT_EQ(list[1].name, "after effects");
    EXPECT_EQ(list[2].name, "resolve");
    EXPECT_EQ(list[3].name, "z");
    EXPECT_FALSE(platform::list_processes().empty()) << "the real ps lists at least this process";
}

// A running test program has no setter to call: it finds its machine through the environment.
TEST(TestSeams, ARunningProgramTakesItsHostRootAndProcessListFromTheEnvironment) {
    zrt::testing::TempDir dir;
    zrt::testing::ScopedEnv root("ZRT_TEST_HOST_ROOT", (dir / "machine").c_str());
    zrt::testing::ScopedEnv processes("ZRT_TEST_PROCESSES", (dir / "ps.txt").c_str());
    EXPECT_EQ(ops::applications_dir(), dir / "machine/Applications");
    EXPECT_FALSE(ops::find_resolve({}).found);
    fs::create_directories(dir / "machine/Applications/DaVinci Resolve/DaVinci Resolve.app");
    EXPECT_TRUE(ops::find_resolve({}).found);
    ops::set_host_root_for_tests(dir / "other");
    EXPECT_EQ(ops::ofx_plugins_dir(), dir / "other/Library/OFX/Plugins") << "the setter comes first";
    // An empty path withdraws the setter's value, so the environment variable applies again.
    ops::set_host_root_for_tests({});

    // The variable is set but its file does not exist yet. That means an empty list and not a fall
    // back to the real processes, which are never empty.
    EXPECT_TRUE(platform::list_processes().empty()) << "a missing list file: nothing runs";
    // Only the last path component counts, in lower case: this line becomes process 7 named
    // "resolve".
    write_text(dir / "ps.txt", "  7 /Applications/DaVinci Resolve.app/Contents/MacOS/Resolve\n");
    ASSERT_EQ(platform::list_processes().size(), 1u);
    EXPECT_EQ(platform::list_processes()[0].pid, 7);
    EXPECT_EQ(ops::running_hosts_message(), "Feche DaVinci Resolve antes de continuar (os plugins ficam em uso).");
    write_text(dir / "ps.txt", "  8 /Applications/Adobe After Effects 2025/After Effects\n");
    EXPECT_EQ(ops::running_hosts_message(), "Feche After Effects antes de continuar (os plugins ficam em uso).")
        << "read again at each look";
}
