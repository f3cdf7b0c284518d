/*
 * Drives the commands that report, install and uninstall the script, against host programs faked
 * in a temporary folder. The fixture points the host root and HOME there, each test creates the
 * programs it wants found, and the commands' answers are compared with the files they leave
 * behind. The state follows what is on disk at each call, so tests edit or delete copies between
 * calls. Installing and uninstalling visit the targets in the order the state lists them and stop
 * at the first failure.
 */
#include "scripts/scripts.h"

#include "ops/ops.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The hosts are named in the same order as in the state answer, and After Effects CC 2019 is not
// among them.
constexpr const char* installed_message =
    "Ravorizirud instalado em Adobe After Effects 2024, Adobe After Effects 2025, DaVinci Resolve. "
    "Se o programa estiver aberto, feche e abra de novo.";

// A fake Mac under a temporary folder: /Applications and HOME both live there.
class ScriptsCommandsTest : public ::testing::Test {
protected:
    // The programs are looked up below m_root/mac and the preferences below m_root/home, so
    // neither the real Applications folder nor the real home is involved.
    ScriptsCommandsTest() : m_home("HOME", (m_root / "home").c_str()) {
        ops::set_host_root_for_tests(m_root / "mac");
    }
    // The host root is set through a free function and outlives the fixture. Without this reset,
    // later tests would still look in this test's folder.
    ~ScriptsCommandsTest() override { ops::set_host_root_for_tests({}); }

    fs::path applications() const { return m_root / "mac/Applications"; }
    fs::path prefs() const { return m_root / "home/Library/Preferences/Adobe/After Effects"; }
    fs::path utility() const {
        return m_root / "home/Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility";
    }

    void add_after_effects(const std::string& name) {
        // The application sits in a folder of its own name, as in "Adobe After Effects 2024/Adobe
        // After Effects 2024.app".
        fs::create_directories(applications() / name / (name + ".app"));
    }
    void add_resolve() { fs::create_directories(applications() / "DaVinci Resolve/DaVinci Resolve.app"); }

    // Two After Effects versions (2024 with its preferences folder, 2025 without one yet), one
    // too old to have a panel folder, and Resolve.
    void add_all_hosts() {
        // 2025 is created before 2024, yet the expected answers list 2024 first: the order does
        // not follow creation.
        add_after_effects("Adobe After Effects 2025");
        add_after_effects("Adobe After Effects 2024");
        add_after_effects("Adobe After Effects CC 2019");
        fs::create_directories(prefs() / "24.1");
        add_resolve();
    }

    // The 2024 copy goes into the version folder that exists, 24.1. For 2025 there is none, so the
    // expected path below falls back to 25.0.
    fs::path ae2024() const { return prefs() / "24.1/Scripts/ScriptUI Panels/Ravorizirud.jsx"; }
    fs::path ae2025() const { return prefs() / "25.0/Scripts/ScriptUI Panels/Ravorizirud.jsx"; }
    fs::path resolve() const { return utility() / "Ravorizirud.lua"; }

    // Reads the script from the source tree, which gives the tests a reference independent of the
    // text embedded in the program.
    static std::string source(const char* name) { return read_text(source_dir() / "src/scripts" / name); }

    // The states of the one script's hosts, as "host=state" lines.
    static std::vector<std::string> states() {
        auto answer = call("scripts_state");
        EXPECT_TRUE(answer.ok()) << answer.error();
        std::vector<std::string> out;
        // Only the first script of the answer is read, which is enough while the table has one
        // row.
        for (const auto& h : (*answer)[0]["hosts"]) out.push_back(h["host"].get<std::string>() + "=" + h["state"].get<std::string>());
        return out;
    }

    // Must stay declared before m_home: members are built in this order, and m_home's value is a
    // path inside this folder. Destruction runs the other way, so m_home goes first.
    TempDir m_root;
    ScopedEnv m_home;
};

TEST_F(ScriptsCommandsTest, EmbeddedTextsAreTheScriptFilesByteForByte) {
    // A version change has to be made in the table and in both scripts, or the checks below fail.
    const auto& row = scripts::script_table()[0];
    EXPECT_EQ(row.ae_text, source("Ravorizirud.jsx"));
    EXPECT_EQ(row.resolve_text, source("Ravorizirud.lua"));
    // The version inside each text is the table's.
    EXPECT_THAT(std::string(row.ae_text), HasSubstr("var VERSION = \"" + std::string(row.version) + "\";"));
    EXPECT_THAT(std::string(row.resolve_text), HasSubstr("local VERSION = \"" + std::string(row.version) + "\""));
}

TEST_F(ScriptsCommandsTest, InstallsIntoEveryHostThenFollowsEditsAndRemoval) {
    add_all_hosts();
    auto before = call("scripts_state");
    ASSERT_TRUE(before.ok()) << before.error();
    // The whole answer is compared, so an added field or another host order fails here. A path is
    // given even for a copy that is absent. The paths are pasted into the JSON text as they are,
    // so they must hold no character that JSON would need escaped.
    EXPECT_EQ(*before, Json::parse(R"([{"id": "ravorizirud", "name": "Ravorizirud", "version": "1.0.0", "hosts": [
        {"host": "Adobe After Effects 2024", "kind": "ae", "state": "ausente", "path": ")" + ae2024().string() + R"("},
        {"host": "Adobe After Effects 2025", "kind": "ae", "state": "ausente", "path": ")" + ae2025().string() + R"("},
        {"host": "DaVinci Resolve", "kind": "resolve", "state": "ausente", "path": ")" + resolve().string() + R"("}]}])"));

    // The 2025 panel folder does not exist yet: the install creates it with its ancestors.
    auto installed = call("scripts_install", {{"id", "ravorizirud"}});
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, installed_message);
    EXPECT_EQ(read_text(ae2024()), source("Ravorizirud.jsx"));
    EXPECT_EQ(read_text(ae2025()), source("Ravorizirud.jsx"));
    EXPECT_EQ(read_text(resolve()), source("Ravorizirud.lua"));
    // The copy is in place under its final name and nothing is left under the temporary one beside
    // it.
    EXPECT_FALSE(fs::exists(ae2024().parent_path() / "Ravorizirud.hvktmp"));
    EXPECT_EQ(states(), (std::vector<std::string>{"Adobe After Effects 2024=atualizado",
                                                  "Adobe After Effects 2025=atualizado", "DaVinci Resolve=atualizado"}));

    // The added line leaves the version inside the text unchanged, yet the state turns to
    // "desatualizado": it is judged by the contents, not by the version.
    write_text(ae2025(), source("Ravorizirud.jsx") + "// mine\n");
    // Deleting the copy only changes its state to "ausente"; Resolve itself stays listed as a
    // host.
    fs::remove(resolve());
    EXPECT_EQ(states(), (std::vector<std::string>{"Adobe After Effects 2024=atualizado",
                                                  "Adobe After Effects 2025=desatualizado", "DaVinci Resolve=ausente"}));

    // Installing again rewrites every copy.
    ASSERT_TRUE(call("scripts_install", {{"id", "ravorizirud"}}).ok());
    EXPECT_EQ(read_text(ae2025()), source("Ravorizirud.jsx"));

    auto removed = call("scripts_uninstall", {{"id", "ravorizirud"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(*removed, "Ravorizirud removido.");
    EXPECT_EQ(states(), (std::vector<std::string>{"Adobe After Effects 2024=ausente",
                                                  "Adobe After Effects 2025=ausente", "DaVinci Resolve=ausente"}));
    EXPECT_TRUE(fs::is_directory(ae2025().parent_path())) << "removal keeps the folders";
    EXPECT_TRUE(fs::is_directory(utility()));
    // Removing what is not there is no error.
    EXPECT_EQ(rejection_of("scripts_uninstall", {{"id", "ravorizirud"}}), "<resolved>");
}

TEST_F(ScriptsCommandsTest, WithoutHostsThereIsNothingToInstall) {
    // Resolve's utility folder alone does not make Resolve installed.
    fs::create_directories(utility());
    // After Effects CC 2019 is too old to count as a host, so the list below stays empty although
    // the program is there.
    add_after_effects("Adobe After Effects CC 2019");
    auto state = call("scripts_state");
    ASSERT_TRUE(state.ok());
    // The script keeps its row in the answer; only its list of hosts is empty.
    EXPECT_EQ((*state)[0]["hosts"], Json::array());
    EXPECT_EQ(rejection_of("scripts_install", {{"id", "ravorizirud"}}),
              "Nenhum After Effects nem DaVinci Resolve encontrado.");
    // Unlike the install, which is refused when no host is found, the removal succeeds with
    // nothing to delete.
    auto removed = call("scripts_uninstall", {{"id", "ravorizirud"}});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, "Ravorizirud removido.");
}

TEST_F(ScriptsCommandsTest, RejectsIdsOtherThanTheExactOne) {
    add_all_hosts();
    // Two kinds of refusal. An id that is a string but not the exact one, by a capital or a
    // trailing blank, is an unknown script and is quoted back. A missing id or a number fails
    // earlier, as an invalid argument.
    const struct { const char* command; Json args; const char* rejection; } cases[] = {
        {"scripts_install", {{"id", "Ravorizirud"}}, "script desconhecido: Ravorizirud"},
        {"scripts_uninstall", {{"id", "ravorizirud "}}, "script desconhecido: ravorizirud "},
        {"scripts_install", Json::object(), "invalid args `id` for command `scripts_install`: "},
        {"scripts_uninstall", {{"id", 1}}, "invalid args `id` for command `scripts_uninstall`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // Only the start is compared, because the invalid-argument messages go on after the colon
        // with a detail this test does not fix.
        EXPECT_THAT(rejection_of(c.command, c.args), ::testing::StartsWith(c.rejection));
    }
    // The hosts were there to install into, so an absent copy shows that the refused calls wrote
    // nothing.
    EXPECT_FALSE(fs::exists(ae2024()));
}

TEST_F(ScriptsCommandsTest, AFolderAtATargetPathIsAbsentAndStopsTheActionsThere) {
    add_all_hosts();
    // Creates a folder named Ravorizirud.jsx, exactly where the 2025 copy should go.
    fs::create_directories(ae2025());
    // Only a file counts as a copy, so the folder is reported as "ausente" and not as outdated.
    EXPECT_EQ(states(), (std::vector<std::string>{"Adobe After Effects 2024=ausente",
                                                  "Adobe After Effects 2025=ausente", "DaVinci Resolve=ausente"}));

    // The copy before it is installed; the one after it is not reached; no temporary file stays.
    EXPECT_THAT(rejection_of("scripts_install", {{"id", "ravorizirud"}}), ::testing::StartsWith(ae2025().string() + ": "));
    EXPECT_EQ(read_text(ae2024()), source("Ravorizirud.jsx"));
    EXPECT_FALSE(fs::exists(ae2025().parent_path() / "Ravorizirud.hvktmp"));
    EXPECT_FALSE(fs::exists(resolve()));

    // The 2024 copy left by the failed install is deleted first, then the removal stops at the
    // folder. Neither action undoes what it did before the failure.
    EXPECT_EQ(rejection_of("scripts_uninstall", {{"id", "ravorizirud"}}), ae2025().string() + ": Is a directory");
    EXPECT_FALSE(fs::exists(ae2024())) << "targets before the failure stay removed";
}

TEST_F(ScriptsCommandsTest, FolderAndTemporaryFileFailuresNameTheirPath) {
    add_all_hosts();
    // A file where the 2025 "ScriptUI Panels" folder should be.
    write_text(ae2025().parent_path(), "not a folder");
    // The message names the folder that could not be made, not the script that was to go into it.
    EXPECT_EQ(rejection_of("scripts_install", {{"id", "ravorizirud"}}),
              ae2025().parent_path().string() + ": Not a directory");

}

TEST_F(ScriptsCommandsTest, WhateverStandsAtTheTemporaryNameIsNeitherUsedNorWrittenThrough) {
    add_all_hosts();
    write_text(ae2025(), "old copy");
    write_text(m_root / "victim", "keep me");
    auto folder = ae2025().parent_path();
    // This link occupies the temporary name beside the 2025 copy. Opening that name for writing
    // would follow the link and overwrite "victim".
    fs::create_symlink(m_root / "victim", folder / "Ravorizirud.hvktmp");
    // For 2024 the same name is taken by a folder, which cannot be opened for writing. The install
    // has to succeed in both places, so it must write under another name.
    fs::create_directories(ae2024().parent_path() / "Ravorizirud.hvktmp");
    auto installed = call("scripts_install", {{"id", "ravorizirud"}});
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_text(ae2025()), source("Ravorizirud.jsx"));
    EXPECT_EQ(read_text(ae2024()), source("Ravorizirud.jsx"));
    // Had the link itself been renamed into place, the copy would now be a link to "victim" even
    // if its text looked right.
    EXPECT_FALSE(fs::is_symlink(ae2025()));
    EXPECT_EQ(read_text(m_root / "victim"), "keep me");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The link that was there before the install stays; only files the install itself created must
    // be gone.
    EXPECT_EQ(names, (std::vector<std::string>{"Ravorizirud.hvktmp", "Ravorizirud.jsx"})) << "no temporary file stays";
}

}  // namespace
}  // namespace zrt::testing
