/*
 * Runs the launcher's update check and install commands against a local HTTP server that serves
 * feeds and signed archives. The fixture points the updater at two feeds and at a copied fake
 * executable, and swaps the restart and the event sink for recorders. A typical case publishes an
 * archive, offers it in a feed, calls a command, then looks at the answer, the installed bytes and
 * what was recorded. The settings, the executable path and both hooks are global to the process,
 * so they are set before each test and cleared after it.
 */
#include "services/events.h"
#include "launcher/launcher.h"
#include "fxkit/fxkit.h"
#include "platform/updater.h"
#include "release_kit.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zrt_version.h>

#include <functional>
#include <mutex>

namespace zrt::testing {
namespace {

// Versions around the one this build carries, so that the cases hold whatever that version is.
const SemVer running_version = *SemVer::parse(launcher_version);

// The suffix is appended as it stands, so the caller supplies its "-" or "+": (1, 4, 2, "-rc.1")
// gives "1.4.2-rc.1".
std::string version_text(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, std::string_view suffix = "") {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + std::string(suffix);
}

// The running version with its minor number raised by `steps`.
std::string newer(std::uint64_t steps = 1) {
    // The patch number drops to 0: from 1.4.2, newer() is 1.5.0 and newer(2) is 1.6.0.
    return version_text(running_version.major, running_version.minor + steps, 0);
}

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The updater gets feed_a first and feed_b second; the tests on falling back depend on that order.
constexpr const char* feed_a = "/a/updates/latest.json";
constexpr const char* feed_b = "/b/updates/latest.json";

enum class ArchiveKind { TarGz, Zip };

// One release as a feed describes it. It is a plain value, so a test can copy a good one and spoil
// a single field; changing `archive` here does not change what the server sends until it is set
// there again.
struct Published {
    std::string archive;    // the bytes served
    std::string signature;  // the minisign signature file of those bytes
    std::string url;
};

// Holds the server, the signing key and the fake installation of one test. Members are built in
// declaration order: `dir` comes first because the key and the installed path lie inside it, and
// it is therefore also removed last, after the server has stopped.
class LauncherUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(installed.parent_path());
        fs::copy_file(FAKE_APP_OLD, installed);
        // Kept so that a refused update can be shown to have left the executable unchanged to the
        // byte.
        original = read_bytes(installed);
        launcher::set_updater_settings_for_tests(
            launcher::UpdaterSettings{{server.url(feed_a), server.url(feed_b)}, key.public_base64});
        platform::set_installed_executable_for_tests(installed);
        // Instead of restarting, runs the executable found at that path at that moment and keeps
        // its output. The output thus tells which version was in place when the restart was asked
        // for. A run that fails is recorded as its error between angle brackets, which cannot
        // match an expected version.
        platform::set_restart_for_tests([this](const fs::path& exe, const std::vector<std::string>& args) {
            auto run = platform::run_captured(exe, {});
            std::lock_guard lock(mutex);
            restarted.push_back({exe, args.empty() ? "" : args[0], run ? run->out : "<" + run.error() + ">"});
            return success();
        });
        // Events of other names are dropped, so `progress` holds the update's payloads alone, in
        // order of arrival.
        services::set_event_sink([this](std::string name, Json payload) {
            std::lock_guard lock(mutex);
            if (name == "launcher-update-progress") progress.push_back(std::move(payload));
        });
    }

    // The sink and the restart hook capture `this`, so they must be gone before the fixture is
    // destroyed. The other two go back to having no override.
    void TearDown() override {
        services::set_event_sink({});
        platform::set_restart_for_tests({});
        platform::set_installed_executable_for_tests(std::nullopt);
        launcher::set_updater_settings_for_tests(std::nullopt);
    }

    // Builds the feed's JSON with a single platform entry, the one for the machine running the
    // test. With nullopt the "notes" key is left out altogether, which is not the same as an empty
    // text.
    static std::string document(const std::string& version, const std::string& url, const std::string& signature,
                                std::optional<std::string> notes = "Correções") {
        Json doc = {{"version", version}};
        if (notes) doc["notes"] = *notes;
        doc["pub_date"] = "2025-01-01T00:00:00Z";
        doc["platforms"] = {{platform::updater_platform_key(), {{"url", url}, {"signature", signature}}}};
        return doc.dump();
    }

    // Replaces whatever the feed served before, so a loop can offer a new release on each pass.
    // Only the URL and the signature are taken from `release`, not its archive bytes.
    void offer(const char* feed, const std::string& version, const Published& release,
               std::optional<std::string> notes = "Correções") {
        server.set(feed, {200, document(version, release.url, release.signature, notes)});
    }

    // A release archive holding the new executable (and incompressible padding, so that the
    // download arrives in many chunks), signed with `signer`, served at /dl/<name>.
    Published publish(const std::string& name, ArchiveKind kind = ArchiveKind::TarGz, const SigningKey* signer = nullptr,
                      SignatureKind signature_kind = SignatureKind::Prehashed, bool announce_length = true) {
        // The stage folder is named after the archive, and copy_file refuses an existing target,
        // so a name can be published only once per test.
        auto stage = dir / ("stage-" + name);
        fs::create_directories(stage / "ZyrnTools");
        fs::copy_file(FAKE_APP_NEW, stage / "ZyrnTools" / "zyrntools");
        // Random bytes hardly shrink, so the archive stays above 300 KiB and leaves the server in
        // at least 38 pieces of 8 KiB.
        write_bytes(stage / "ZyrnTools" / "padding.bin", random_bytes(300 * 1024));
        auto out = dir / name;
        if (kind == ArchiveKind::TarGz)
            make_tar_gz(out, stage, {"ZyrnTools"});
        else
            make_zip(out, stage, {"ZyrnTools"});
        Published release;
        release.archive = read_bytes(out);
        // The archive file itself is signed, so the signature covers exactly the bytes read just
        // before. Without a `signer` the fixture's key is used, the one the updater was told to
        // trust.
        release.signature = sign_file(signer ? *signer : key, out, signature_kind);
        release.url = server.url("/dl/" + name);
        server.set("/dl/" + name, {200, release.archive, announce_length});
        return release;
    }

    // Returns a copy made under the lock, so the caller can walk through it while the sink is
    // still able to add events.
    std::vector<Json> events() {
        std::lock_guard lock(mutex);
        return progress;
    }

    TempDir dir;
    FeedServer server;
    SigningKey key = make_signing_key(dir / "keys", "release");
    fs::path installed = dir / "app" / "zyrntools";
    std::string original;

    struct Restart {
        fs::path executable;
        std::string argv0;
        std::string output;
    };
    // Guards `restarted` and `progress`, which the hooks fill from whichever thread calls them.
    std::mutex mutex;
    std::vector<Restart> restarted;
    std::vector<Json> progress;
};

TEST_F(LauncherUpdateTest, CheckOffersOnlyAGreaterVersion) {
    auto release = publish("r.tar.gz");
    const auto& [major, minor, patch, pre] = running_version;
    ASSERT_TRUE(pre.empty()) << "a released version";
    // Lowers the last number that can be lowered: 1.4.2 gives 1.4.1, 1.4.0 gives 1.3.99 and 1.0.0
    // gives 0.99.99.
    const std::string older = patch > 0   ? version_text(major, minor, patch - 1)
                              : minor > 0 ? version_text(major, minor - 1, 99)
                                          : version_text(major - 1, 99, 99);
    // Semantic version order decides the expected results. For a running 1.4.2, 1.4.3-rc.1 is
    // greater because the patch number counts before the suffix, 1.4.2-beta.2 is lower than its
    // own release, and 1.4.2+build.7 is equal because build data has no rank.
    const struct {
        std::string feed_version;
        bool update;
    } cases[] = {
        {newer(), true},
        {version_text(major, minor, patch + 1, "-rc.1"), true},
        {version_text(major + 1, 0, 0), true},
        {"v" + version_text(major, minor, patch + 9), true},
        {launcher_version, false},
        {older, false},
        {version_text(major, minor, patch, "-beta.2"), false},
        {version_text(major, minor, patch, "+build.7"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed_version);
        offer(feed_a, c.feed_version, release);
        auto answer = call("launcher_update_check");
        ASSERT_TRUE(answer) << answer.error();
        if (c.update) {
            // A leading "v" is accepted in the feed but not passed on: "v1.4.11" is answered as
            // "1.4.11".
            std::string shown = c.feed_version[0] == 'v' ? c.feed_version.substr(1) : c.feed_version;
            // Comparing the whole dumped object also fails the case when the answer has a key too
            // many.
            EXPECT_EQ(answer->dump(), Json({{"version", shown}, {"current", launcher_version}, {"notes", "Correções"}}).dump());
        } else {
            EXPECT_TRUE(answer->is_null());
        }
    }
}

TEST_F(LauncherUpdateTest, ReleaseWithoutNotesGivesEmptyNotes) {
    offer(feed_a, newer(), publish("r.tar.gz"), std::nullopt);
    auto answer = call("launcher_update_check");
    ASSERT_TRUE(answer) << answer.error();
    // at() throws on a missing key, so the answer must carry "notes" even though the feed had
    // none.
    EXPECT_EQ(answer->at("notes"), "");
}

TEST_F(LauncherUpdateTest, SecondEndpointAnswersWhenTheFirstFailsOrIsUnusable) {
    auto release = publish("r.tar.gz");
    // The second feed offers newer(2), so the version in the answer shows which feed it came from.
    // The last case puts the higher newer(6) in the first feed, but for another platform, and
    // choosing it would show up as a wrong version.
    offer(feed_b, newer(2), release);
    const struct {
        const char* what;
        FeedServer::Response first;
    } cases[] = {
        {"server error", {500, "oops"}},
        {"not found", {404, ""}},
        {"not json", {200, "<html>hello</html>"}},
        {"no version", {200, R"({"platforms": {}})"}},
        {"version not semantic", {200, R"({"version": "latest", "platforms": {}})"}},
        {"no entry for this platform",
         {200, Json{{"version", newer(6)}, {"platforms", {{"darwin-aarch64", {{"url", "x"}, {"signature", "y"}}}}}}.dump()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.set(feed_a, c.first);
        auto answer = call("launcher_update_check");
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->value("version", ""), newer(2));
    }
}

TEST_F(LauncherUpdateTest, AFeedNestedTooDeeplyIsRefusedWithAText) {
    // 60,000 levels: enough to overflow the stack of any thread that copied or printed the value.
    std::string deep = R"({"version": "0.30.0", "notes": )" + std::string(60000, '[') + std::string(60000, ']') + "}";
    server.set(feed_a, {200, deep});
    offer(feed_b, "0.26.0", publish("r.tar.gz"));
    auto answer = call("launcher_update_check");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value("version", ""), "0.26.0") << "the second endpoint answers";

    // With the second feed failing as well, the check has to reject, and its text must name the
    // first feed's address together with the nesting limit.
    server.set(feed_b, {500, ""});
    EXPECT_THAT(rejection_of("launcher_update_check"),
                HasSubstr(server.url(feed_a) + ": a resposta não é um objeto JSON: JSON aninhado demais (mais de 256 níveis)"));
}

TEST_F(LauncherUpdateTest, UnreachableFirstEndpointPassesToTheSecond) {
    std::string closed_port;
    {
        // The server binds a free port and gives it up at the end of this block, which leaves an
        // address where a connection should be refused.
        FeedServer gone;
        closed_port = gone.url(feed_a);
    }
    launcher::set_updater_settings_for_tests(launcher::UpdaterSettings{{closed_port, server.url(feed_b)}, key.public_base64});
    offer(feed_b, newer(2), publish("r.tar.gz"));
    auto answer = call("launcher_update_check");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value("version", ""), newer(2));
}

TEST_F(LauncherUpdateTest, NoContentFromTheFirstEndpointMeansNoUpdate) {
    // A 204 is a valid answer and not a failure, so it ends the search. The second feed does hold
    // a newer version, and its hit count of 0 proves that it was not asked.
    server.set(feed_a, {204, ""});
    offer(feed_b, newer(2), publish("r.tar.gz"));
    auto answer = call("launcher_update_check");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(server.hits(feed_b), 0);
    EXPECT_EQ(rejection_of("launcher_update_install"), "O ZyrnTools já está na versão mais nova.");
}

TEST_F(LauncherUpdateTest, FailedCheckCarriesTheLeadOnlyInTheCheckCommand) {
    // The two feeds fail differently, one with a status and one with JSON cut short, so neither
    // gives a usable answer.
    server.set(feed_a, {500, ""});
    server.set(feed_b, {200, "{"});
    auto check = rejection_of("launcher_update_check");
    auto install = rejection_of("launcher_update_install");
    EXPECT_THAT(check, StartsWith("não consegui verificar atualizações: "));
    EXPECT_THAT(check, HasSubstr("o servidor respondeu 500"));
    // Both commands meet the same failure; the check adds its lead and the install passes the bare
    // text on.
    EXPECT_EQ(check, "não consegui verificar atualizações: " + install);
    // The failure comes before any download, so not even the install may have sent a progress
    // event.
    EXPECT_TRUE(events().empty());
}

TEST_F(LauncherUpdateTest, UpdaterThatCannotBeSetUpRejectsWithItsOwnPortugueseText) {
    const struct {
        const char* what;
        launcher::UpdaterSettings settings;
        const char* text;  // the whole text, or its lead before the library's detail
    } cases[] = {
        {"no key", {{"http://127.0.0.1:1/x"}, ""},
         "este ZyrnTools foi compilado sem a chave pública das atualizações, então não procura versões novas"},
        {"bad key", {{"http://127.0.0.1:1/x"}, "bm90IGEga2V5"}, "a chave pública das atualizações é inválida: "},
        {"no endpoint", {{}, key.public_base64}, "este ZyrnTools não tem endereço de atualizações configurado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launcher::set_updater_settings_for_tests(c.settings);
        auto check = rejection_of("launcher_update_check");
        EXPECT_THAT(check, StartsWith(c.text));
        // A trailing space marks an expected text that is only a lead, with a detail following it
        // that is not compared. The others must match in full.
        if (std::string_view(c.text).back() != ' ') {
            EXPECT_EQ(check, c.text);
        }
        // Unlike a failed check, a faulty setup gives the same text from both commands, without a
        // lead.
        EXPECT_EQ(rejection_of("launcher_update_install"), check);
    }
}

TEST_F(LauncherUpdateTest, InstallReplacesTheExecutableAndRestartsIntoTheNewVersion) {
    const struct {
        const char* what;
        ArchiveKind kind;
        SignatureKind signature;
        bool wrap_signature;  // the feed carries the signature file in Base64
    } cases[] = {
        {"tar.gz, prehashed, raw signature", ArchiveKind::TarGz, SignatureKind::Prehashed, false},
        {"tar.gz, prehashed, wrapped signature", ArchiveKind::TarGz, SignatureKind::Prehashed, true},
        {"zip, legacy, wrapped signature", ArchiveKind::Zip, SignatureKind::Legacy, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the old executable back, since the pass before has replaced it; otherwise a later
        // case could succeed without installing anything.
        fs::copy_file(FAKE_APP_OLD, installed, fs::copy_options::overwrite_existing);
        {
            std::lock_guard lock(mutex);
            restarted.clear();
            progress.clear();
        }
        auto release = publish("r" + std::to_string(n++) + (c.kind == ArchiveKind::Zip ? ".zip" : ".tar.gz"), c.kind,
                               nullptr, c.signature);
        // Base64 is applied to the whole signature file, comment lines included, so the updater
        // has to accept both forms.
        if (c.wrap_signature) release.signature = base64(release.signature);
        offer(feed_a, newer(), release);

        auto answer = call("launcher_update_install");
        ASSERT_TRUE(answer) << answer.error();
        // The padding and the folder in the archive must not matter: only the executable's bytes
        // end up at the installed path.
        EXPECT_EQ(read_bytes(installed), read_bytes(FAKE_APP_NEW));
        EXPECT_TRUE(fs::status(installed).permissions() == fs::status(FAKE_APP_OLD).permissions());
        std::lock_guard lock(mutex);
        ASSERT_EQ(restarted.size(), 1u);
        EXPECT_EQ(restarted[0].executable, installed);
        EXPECT_FALSE(restarted[0].argv0.empty());
        // This is the text the new fake prints, recorded during the restart call, so the
        // replacement was already complete by then. It is built into the fake and does not depend
        // on the version offered in the feed.
        EXPECT_EQ(restarted[0].output, "0.25.0\n");
        // Nothing is left beside the executable.
        EXPECT_EQ(std::distance(fs::directory_iterator(installed.parent_path()), fs::directory_iterator()), 1);
    }
}

// Checks the progress events of one installation of an archive of `size` bytes.
void expect_progress(const std::vector<Json>& events, size_t size, bool announced) {
    // An ASSERT in a helper leaves only the helper, not the test that called it.
    ASSERT_GE(events.size(), 3u);  // several chunks, then "instalando"
    EXPECT_EQ(events.back().dump(), R"(["instalando",0])");
    // Counts are running totals, not chunk sizes, so they must rise strictly and end at the
    // archive's size. For 20,000 bytes with a known length the events could be [8192,20000],
    // [16384,20000], [20000,20000] and then ["instalando",0]. Without a known length the second
    // number is 0 throughout.
    uint64_t last = 0;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = events[i];
        ASSERT_TRUE(e.is_array() && e.size() == 2 && e[0].is_number_unsigned()) << e.dump();
        EXPECT_GT(e[0].get<uint64_t>(), last);
        last = e[0].get<uint64_t>();
        EXPECT_EQ(e[1].get<uint64_t>(), announced ? size : 0);
    }
    EXPECT_EQ(last, size);
}

TEST_F(LauncherUpdateTest, ProgressCountsReceivedBytesThenAnnouncesTheInstallationOnce) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "chunked, no length");
        fs::copy_file(FAKE_APP_OLD, installed, fs::copy_options::overwrite_existing);
        {
            // Events left from the first pass would break the rising order that expect_progress
            // asks for.
            std::lock_guard lock(mutex);
            progress.clear();
        }
        auto release = publish(announced ? "with.tar.gz" : "without.tar.gz", ArchiveKind::TarGz, nullptr,
                               SignatureKind::Prehashed, announced);
        offer(feed_a, newer(), release);
        auto answer = call("launcher_update_install");
        ASSERT_TRUE(answer) << answer.error();
        expect_progress(events(), release.archive.size(), announced);
    }
}

TEST_F(LauncherUpdateTest, RefusesABadReleaseAndKeepsTheInstalledExecutable) {
    auto other = make_signing_key(dir / "keys", "other");
    auto good = publish("good.tar.gz");

    auto tampered = good;
    // XOR with a nonzero value is sure to change the byte, for example 0x41 to 0x61, while the
    // length stays the same. The signature is still the one for the untouched archive.
    tampered.archive[tampered.archive.size() / 2] ^= 0x20;
    tampered.url = server.url("/dl/tampered.tar.gz");
    server.set("/dl/tampered.tar.gz", {200, tampered.archive});

    // Signed by another key, under the trusted key's id: only the signature itself can tell.
    auto by_other = publish("other.tar.gz", ArchiveKind::TarGz, &other);
    auto other_signature = by_other.signature;
    by_other.signature = with_key_id_of(other_signature, good.signature);

    auto wrong_id = good;
    // The opposite mix: the signature was made by the trusted key but names the other key's id, so
    // it must be refused for the id.
    wrong_id.signature = with_key_id_of(good.signature, other_signature);

    auto changed_comment = good;
    // The archive's own signature still matches here. Only the second signature, which covers the
    // trusted comment, can reveal the change.
    changed_comment.signature = with_trusted_comment(good.signature, "zyrntools release 9.9.9");

    auto missing = good;
    // Nothing is set at this path, so the server answers 404.
    missing.url = server.url("/dl/missing.tar.gz");

    auto garbage = good;
    garbage.signature = "not a signature";

    const struct {
        const char* what;
        Published release;
        const char* reason;
    } cases[] = {
        {"tampered archive", tampered, "a assinatura não confere"},
        {"signed by another key", by_other, "a assinatura não confere"},
        {"wrong key id", wrong_id, "não com a chave confiável"},
        {"trusted comment changed", changed_comment, "a assinatura do comentário confiável não confere"},
        {"archive not found", missing, "Download request failed with status: 404"},
        {"unreadable signature", garbage, "assinatura inválida: a assinatura não é uma assinatura minisign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The version offered is newer, so each case gets past the version check and fails on the
        // release itself.
        offer(feed_a, newer(), c.release);
        auto text = rejection_of("launcher_update_install");
        EXPECT_THAT(text, StartsWith("a atualização falhou: "));
        EXPECT_THAT(text, HasSubstr(c.reason));
        EXPECT_EQ(read_bytes(installed), original);
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(restarted.empty());
}

TEST_F(LauncherUpdateTest, RefusesArchivesWithoutASafeExecutable) {
    auto stage = dir / "stage";
    fs::create_directories(stage / "inner");
    fs::copy_file(FAKE_APP_NEW, stage / "inner" / "zyrntools");
    fs::copy_file(FAKE_APP_NEW, stage / "zyrntools");
    write_bytes(stage / "readme.txt", "hello");
        fs::create_directories(stage / "l");
    // A link out of the package with the expected name: following it would install another
    // program.
    fs::create_symlink("/bin/sh", stage / "l" / "zyrntools");

    // `members` picks what goes into each archive. "zyrntools" with "inner" brings in two
    // executables, and "l" brings in the link alone, because tar stores links without following
    // them.
    const struct {
        const char* what;
        std::vector<std::string> members;
        const char* reason;
    } cases[] = {
        {"no executable", {"readme.txt"}, "o pacote não tem o zyrntools"},
        {"two executables", {"zyrntools", "inner"}, "o pacote tem mais de um zyrntools"},
        {"executable is a link", {"l"}, "não é um arquivo comum"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = "bad" + std::to_string(n++) + ".tar.gz";
        make_tar_gz(dir / name, stage, c.members);
        // Signed with the trusted key, so the refusal must come from the contents and not from the
        // signature.
        Published release{read_bytes(dir / name), sign_file(key, dir / name), server.url("/dl/" + name)};
        server.set("/dl/" + name, {200, release.archive});
        offer(feed_a, newer(), release);
        auto text = rejection_of("launcher_update_install");
        EXPECT_THAT(text, StartsWith("a atualização falhou: "));
        EXPECT_THAT(text, HasSubstr(c.reason));
        EXPECT_EQ(read_bytes(installed), original);
    }
}

TEST_F(LauncherUpdateTest, RefusesADamagedButValidlySignedArchiveWithAText) {
    // Cut where the archive reader fails without words of its own.
    const struct {
        const char* what;
        ArchiveKind kind;
        // Maps the whole archive to a shortened one. A gzip trailer has 8 bytes, so dropping 4
        // leaves half of it; the zip keeps only the "PK" of the 4-byte mark that starts a
        // directory entry.
        std::function<std::string(const std::string&)> damage;
    } cases[] = {
        {"gzip cut inside its trailer", ArchiveKind::TarGz,
         [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 4); }},
        {"zip cut inside its directory's signature", ArchiveKind::Zip,
         [](const std::string& bytes) { return bytes.substr(0, bytes.find("PK\x01\x02") + 2); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto name = "damaged" + std::to_string(n++) + (c.kind == ArchiveKind::Zip ? ".zip" : ".tar.gz");
        // The "whole-" prefix keeps the intact archive apart from the damaged one, which is
        // written and served under `name`.
        auto good = publish("whole-" + name, c.kind);
        write_bytes(dir / name, c.damage(good.archive));
        // The signature is made after the damage, so it matches and the archive reader is what
        // fails.
        Published release{read_bytes(dir / name), sign_file(key, dir / name), server.url("/dl/" + name)};
        server.set("/dl/" + name, {200, release.archive});
        offer(feed_a, newer(), release);
        auto text = rejection_of("launcher_update_install");
        EXPECT_THAT(text, StartsWith("a atualização falhou: não consegui ler o pacote da atualização: "));
        EXPECT_EQ(read_bytes(installed), original);
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(restarted.empty());
}

TEST_F(LauncherUpdateTest, RunningRenderIsKilledEvenWhenTheDownloadFails) {
    auto render = fxkit::render_slot().reserve();
    ASSERT_TRUE(render);
    // A long sleep plays the render. It would end by itself only after 30 s, so an early end by
    // signal shows that it was killed.
    auto child = render->spawn("sleep", {"30"});
    ASSERT_TRUE(child) << child.error();
    auto release = publish("r.tar.gz");
    // Changed after publishing, so the feed offers a valid update whose download gets a 404.
    release.url = server.url("/dl/missing");
    offer(feed_a, newer(), release);

    EXPECT_THAT(rejection_of("launcher_update_install"), StartsWith("a atualização falhou: "));
    auto status = (*child)->wait();
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGKILL);
}

TEST_F(LauncherUpdateTest, NoRenderIsKilledWhenThereIsNoUpdate) {
    auto render = fxkit::render_slot().reserve();
    ASSERT_TRUE(render);
    auto child = render->spawn("sleep", {"30"});
    ASSERT_TRUE(child) << child.error();
    // The feed offers the running version itself, so the install stops before it has a reason to
    // end the render.
    offer(feed_a, launcher_version, publish("r.tar.gz"));
    EXPECT_EQ(rejection_of("launcher_update_install"), "O ZyrnTools já está na versão mais nova.");
    EXPECT_TRUE((*child)->kill());  // still running until now
}

}  // namespace
}  // namespace zrt::testing
