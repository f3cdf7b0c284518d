/*
 * Follows a release from its manifest to the hosts' plug-in folders. The backend lists files with
 * link, digest and size; `download_product` gathers them in a `.partial` staging folder, checks
 * and unpacks them, and leaves a finished package in a folder named after the version, from which
 * the install commands work. Tests build entries with `serve`, publish them with `release`, run a
 * download or command, then inspect the error and the folders left. Unpack limits, host root,
 * process lister and elevator are overrides outside the fixture objects, so the tear-downs must
 * reset them.
 */
#include "account/download.h"
#include "fxkit/fxkit.h"
#include "ops/host_fixture.h"
#include "ops/ops.h"
#include "ops/zip_maker.h"
#include "services/tool_run.h"
#include "support/answers.h"
#include "support/fake_backend_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::Reply;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

// One path serves every product; the product and platform travel in the request body.
constexpr const char* manifest_path = "/functions/v1/api/download";

// A hosted backend that lists a release and serves its files, with a logged-in user.
class Download : public zrt::testing::BackendTest {
protected:
    // An hour is far outside the sixty-second refresh window, so downloads use this session
    // without first asking for a new token. The base set-up has to run before a session can be
    // stored.
    void SetUp() override {
        BackendTest::SetUp();
        store_session(3600);
    }
    void TearDown() override {
        // Also runs after a failed assertion, so a small limit set by one test cannot leak into
        // the next.
        ops::set_unpack_limits_for_tests(std::nullopt);
        BackendTest::TearDown();
    }

    // Serves `bytes` at /files/<name> and gives its manifest entry with the right size and digest.
    Json serve(const std::string& name, const std::string& bytes) {
        backend.serve_file("/files/" + name, bytes);
        // The entry is correct by construction, since digest and size come from the bytes served;
        // tests that need a bad one alter the returned JSON.
        return Json{{"name", name},
                    {"url", backend.url() + "/files/" + name},
                    {"sha256", ops::sha256_hex(bytes)},
                    {"size", bytes.size()}};
    }
    // Replaces the manifest published before it, and answers the same for whichever product is
    // asked.
    void release(const Json& manifest) { backend.reply("POST", manifest_path, Reply::json(200, manifest)); }
    void release(const std::string& version, Json files) { release(Json{{"version", version}, {"files", std::move(files)}}); }

    std::string zip_of(const std::vector<zrt::testing::ZipEntry>& entries) {
        // The archive is made on disk, read back and deleted, so it leaves no stray file in the
        // data folder.
        auto path = data / "made.zip";
        zrt::testing::make_zip(path, entries);
        auto bytes = read_text(path);
        fs::remove(path);
        return bytes;
    }

    Result<account::DownloadedPackage> download(const std::string& product = "zyrncamera") {
        return account::download_product(fake(), location(), product);
    }
    // The empty case is separate because joining an empty path appends a separator, and the result
    // would no longer compare equal to the plain folder path.
    fs::path downloads(const std::string& rel = {}) const {
        return rel.empty() ? data / "downloads/zyrncamera" : data / "downloads/zyrncamera" / rel;
    }
};

}  // namespace

TEST_F(Download, AReleaseIsFetchedCheckedMovedIntoPlaceAndUnpacked) {
    auto zip = zip_of({{"ZyrnCamera.plugin/Contents/MacOS/bin", "plugin", false, 0755}});
    // The digest is published in capitals to show that the comparison ignores case. The `unsigned
    // char` parameter matters because `toupper` is undefined for negative values.
    std::string upper = ops::sha256_hex("1.2.0\n");
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    auto version_file = serve("VERSION", "1.2.0\n");
    version_file["sha256"] = upper;
    release("1.2.0", Json::array({version_file, serve("zcrender", "#!/bin/sh\n"), serve("ZyrnCamera.plugin.zip", zip),
                                  serve("Notes.ZIP", zip)}));

    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->version, "1.2.0");
    EXPECT_EQ(r->folder, downloads("1.2.0"));
    EXPECT_EQ(read_text(downloads("1.2.0/VERSION")), "1.2.0\n");
    EXPECT_EQ(read_text(downloads("1.2.0/ZyrnCamera.plugin/Contents/MacOS/bin")), "plugin");
    EXPECT_TRUE(fs::exists(downloads("1.2.0/ZyrnCamera.plugin.zip"))) << "the archive stays";
    EXPECT_FALSE(fs::exists(downloads("1.2.0/Notes"))) << "only a lower-case .zip is unpacked";
    // The staging name replaces everything after the last dot of the version, so 1.2.0 is staged
    // in "1.2.partial", a folder that 1.2.1 would use as well. A version without a dot just gains
    // the ending.
    EXPECT_FALSE(fs::exists(downloads("1.2.partial")));
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads("1.2.0"));

    auto asked = backend.requests_to(manifest_path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].json(), (Json{{"platform", "macos"}, {"product", "zyrncamera"}}));
    // File links come from the manifest and may lead to another host, so neither the key nor the
    // user's token goes with them.
    for (const auto& request : backend.requests_to("/files/zcrender")) {
        EXPECT_EQ(request.header("apikey"), std::nullopt);
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

TEST_F(Download, VersionsMustNameAFolder) {
    // A version that is absent or not a string differs from one that cannot name a folder.
    // Letters, digits, dots and hyphens pass, as in "1.2-rc.1"; spaces, slashes, "é" and the bare
    // dot names do not. "1.partial" is refused because its staging folder would have the same name
    // as the finished one.
    const struct { Json manifest; const char* error; } cases[] = {
        {Json::array(), "resposta sem versão"},
        {Json{{"files", Json::array()}}, "resposta sem versão"},
        {Json{{"version", 12}, {"files", Json::array()}}, "resposta sem versão"},
        {Json{{"version", ""}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "."}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", ".."}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "1 2"}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "1.2é"}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "1/2"}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "1.partial"}, {"files", Json::array()}}, "versão inválida"},
        {Json{{"version", "1.2-rc.1"}}, "resposta sem arquivos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest.dump());
        release(c.manifest);
        EXPECT_EQ(download().error(), c.error);
    }
    // The last case has a valid version but no file list, which is noticed only after staging has
    // begun. A bad version is refused earlier, before a folder is made.
    EXPECT_TRUE(fs::is_directory(downloads("1.2-rc.partial"))) << "the staging folder was made";
    EXPECT_FALSE(fs::exists(downloads("1.partial")));

    // An empty list is not the same as a missing one: it gives a valid, empty package, which later
    // tests use as the smallest release.
    release("beta", Json::array());
    auto r = download();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::is_directory(downloads("beta")));
    EXPECT_TRUE(fs::is_empty(downloads("beta")));
    EXPECT_FALSE(fs::exists(downloads("beta.partial")));
}

TEST_F(Download, ManifestEntriesAndFilesAreChecked) {
    auto good = serve("good", "good bytes");
    // From here each bad entry is a correct one spoiled in a single respect, so that only the
    // check in question can refuse it. This one claims 4 bytes for a file of 3.
    auto wrong_size = serve("sized", "abc");
    wrong_size["size"] = 4;
    auto wrong_digest = serve("digest", "abc");
    wrong_digest["sha256"] = ops::sha256_hex("abd");
    auto no_digest = serve("nodigest", "abc");
    no_digest.erase("sha256");
    auto no_size = serve("nosize", "abc");
    no_size.erase("size");
    // A missing size acts as 0: "nosize" with 3 bytes fails, while this empty file passes.
    auto empty_no_size = serve("empty", "");
    empty_no_size.erase("size");
    backend.reply("GET", "/files/missing", Reply::empty(404));
    Json missing{{"name", "missing"}, {"url", backend.url() + "/files/missing"}, {"sha256", ""}, {"size", 0}};

    // `staging_left` separates two kinds of failure. A bad entry or a failed fetch stops the
    // download and leaves the staging folder, whereas a failed size or digest check removes it
    // whole. Names are refused for a slash, a backslash, a NUL or ".." anywhere, even in "a..b".
    const struct { Json entry; std::string error; bool staging_left; } cases[] = {
        {Json("x"), "arquivo sem nome", true},
        {Json{{"url", "u"}}, "arquivo sem nome", true},
        {Json{{"name", "a/b"}, {"url", "u"}}, "nome de arquivo inválido", true},
        {Json{{"name", "a\\b"}, {"url", "u"}}, "nome de arquivo inválido", true},
        {Json{{"name", "..x"}, {"url", "u"}}, "nome de arquivo inválido", true},
        {Json{{"name", "a..b"}, {"url", "u"}}, "nome de arquivo inválido", true},
        {Json{{"name", std::string("a\0b", 3)}, {"url", "u"}}, "nome de arquivo inválido", true},
        {Json{{"name", "a"}}, "arquivo sem link", true},
        {missing, "falha ao baixar missing: o servidor respondeu 404", true},
        {Json{{"name", "gone"}, {"url", zrt::testing::FakeBackend::refused_url() + "/x"}}, "falha ao baixar gone: ", true},
        {wrong_size, "sized chegou corrompido (verificação SHA-256 falhou); tente de novo", false},
        {wrong_digest, "digest chegou corrompido (verificação SHA-256 falhou); tente de novo", false},
        {no_digest, "nodigest chegou corrompido (verificação SHA-256 falhou); tente de novo", false},
        {no_size, "nosize chegou corrompido (verificação SHA-256 falhou); tente de novo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        // The good file comes first, so it is already in staging when the bad entry is reached,
        // and its presence shows whether the folder was kept.
        release("2.0.0", Json::array({good, c.entry}));
        auto r = download();
        ASSERT_FALSE(r.ok());
        // Only the expected length is compared, because the connection error for "gone" ends in
        // text that varies.
        EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
        EXPECT_EQ(fs::exists(downloads("2.0.partial/good")), c.staging_left);
        EXPECT_FALSE(fs::exists(downloads("2.0.0")));
    }

    release("2.0.0", Json::array({good, empty_no_size}));
    ASSERT_TRUE(download().ok()) << "an empty file needs no size";
}

TEST_F(Download, ABodyThatStallsFailsWithTheReadError) {
    platform::set_http_timeouts_for_tests(std::chrono::milliseconds(2000), std::chrono::milliseconds(1500));
    Reply stalled = Reply::bytes("never");
    stalled.stall_body = true;
    backend.reply("GET", "/files/slow", stalled);
    release("3.0.0", Json::array({Json{{"name", "slow"}, {"url", backend.url() + "/files/slow"}}}));
    auto r = download();
    ASSERT_FALSE(r.ok());
    // The "falha ao baixar" prefix belongs to requests that fail or answer with an error status.
    // Here the answer began well and reading the body failed, so that error is passed on by
    // itself. For `post_json` the same stall counts as an empty body.
    EXPECT_EQ(r.error().find("falha ao baixar"), std::string::npos) << r.error();
}

TEST_F(Download, DownloadingAVersionAgainReplacesOnlyItsFolder) {
    release("1.0.0", Json::array({serve("a", "one")}));
    ASSERT_TRUE(download().ok());
    release("1.1.0", Json::array({serve("b", "two")}));
    ASSERT_TRUE(download().ok());
    // The repeated version carries a different file, which shows that its folder is replaced and
    // not merged: "a" goes, "c" arrives, and 1.1.0 is untouched. It then counts as the latest
    // despite its lower number.
    release("1.0.0", Json::array({serve("c", "three")}));
    ASSERT_TRUE(download().ok());
    EXPECT_FALSE(fs::exists(downloads("1.0.0/a")));
    EXPECT_EQ(read_text(downloads("1.0.0/c")), "three");
    EXPECT_EQ(read_text(downloads("1.1.0/b")), "two");
    EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads("1.0.0")) << "written last wins";
}

TEST_F(Download, AFailedUnpackLeavesNoPartOfThePackage) {
    // A good package to fall back on: each failure below must leave it in place, unchanged and
    // still the latest.
    release("3.9.0", Json::array({serve("VERSION", "3.9.0"), serve("X.zip", zip_of({{"X/bin", "old"}}))}));
    ASSERT_TRUE(download().ok());
    // X.zip has to contain a top entry named X, so a proper archive holding only "Other" fails
    // like a file that is no archive. The last case downloads 3.9.0 over itself, so the old folder
    // may be given up only once the new one has unpacked fully.
    const struct { const char* what; std::string version; std::vector<zrt::testing::ZipEntry> entries; const char* error; } cases[] = {
        {"other folder", "4.0.0", {{"Other/x", "x"}}, "não foi possível extrair X.zip"},
        {"not a zip", "4.0.0", {}, "não foi possível extrair X.zip"},
        {"escaping entry", "4.0.0", {{"X/a", "a"}, {"X/../../../evil", "x"}},
         "pacote recusado: a entrada X/../../../evil sai da pasta do pacote"},
        {"the version already there", "3.9.0", {{"X/bin", "new"}, {"X/../../../evil", "x"}},
         "pacote recusado: a entrada X/../../../evil sai da pasta do pacote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty entry list marks the case that serves plain text under a .zip name.
        std::string bytes = c.entries.empty() ? std::string("not a zip") : zip_of(c.entries);
        release(c.version, Json::array({serve("VERSION", c.version), serve("X.zip", bytes)}));
        auto r = download();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(fs::exists(downloads("4.0.0")));
        EXPECT_FALSE(fs::exists(downloads("4.0.partial")));
        EXPECT_FALSE(fs::exists(downloads("3.9.partial")));
        EXPECT_EQ(services::find_latest_download("zyrncamera"), downloads("3.9.0"));
        EXPECT_EQ(read_text(downloads("3.9.0/VERSION")), "3.9.0") << "the previous package stays whole";
        EXPECT_EQ(read_text(downloads("3.9.0/X/bin")), "old");
        EXPECT_FALSE(fs::exists(data / "evil"));
        EXPECT_FALSE(fs::exists(downloads("evil")));
    }
}

TEST_F(Download, AHostilePackageIsRefusedWhole) {
    using Archives = std::vector<std::pair<std::string, std::vector<zrt::testing::ZipEntry>>>;
    // Lies beside the version folders, outside any package. It also makes the product folder
    // exist, and the search for the latest download must still find nothing in it.
    write_text(downloads("secret"), "someone else's");
    // The real entry limit wants 50,000 files written first: a small one stands in for it here.
    std::vector<zrt::testing::ZipEntry> crowd{{"X/", ""}};
    // With the folder entry this makes 301 entries, past the limit of 200 set for that case.
    for (int i = 0; i < 300; ++i) crowd.push_back({"X/" + std::to_string(i), ""});
    // In the first case, `esc` looks harmless as text: from X/a/b, "up/../../.." reduces to X. But
    // `up` is a link to X, so following it and then climbing three levels ends two folders above
    // the package. Links must therefore be judged by where they really lead. The zeros come to 100
    // blocks of 1 MiB, over the 64 MB limit, though they compress to very little.
    const struct { const char* what; Archives archives; const char* error; std::optional<ops::UnpackLimits> limits = {}; } cases[] = {
        {"chained links",
         {{"X.zip", {{"X/a/b/up", "../..", true}, {"X/a/b/esc", "up/../../..", true}, {"X/s", "a/b/esc/secret", true}}}},
         "pacote recusado: o link X/"},
        // One archive leaves a folder that the next replaces by a link: A/l led to the package's
        // own "secret" until B/d became a link, and then leads one folder higher.
        {"links across two archives",
         {{"A.zip", {{"A/bin", "a"}, {"B/d/", ""}, {"secret", "decoy"}, {"A/l", "../B/d/../../secret", true}}},
          {"B.zip", {{"B/d", ".", true}}}},
         "pacote recusado: o link A/l não aponta para dentro do pacote"},
        {"a small archive of zeros", {{"X.zip", {{"X/zeros", std::string(1 << 20, '\0'), false, 0644, 100}}}},
         "pacote recusado: X.zip passa de 64 MB descompactado"},
        {"too many entries", {{"X.zip", crowd}}, "pacote recusado: X.zip tem mais de 200 entradas",
         ops::UnpackLimits{ops::unpack_ceiling_bytes, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases without limits of their own pass an empty value, which brings back the normal ones
        // after a case that lowered them.
        ops::set_unpack_limits_for_tests(c.limits);
        Json files = Json::array();
        // The manifest keeps the archives in the order given; the two-archive case needs A
        // unpacked before B turns its folder into a link.
        for (const auto& [name, entries] : c.archives) files.push_back(serve(name, zip_of(entries)));
        release("6.0.0", files);
        auto r = download();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().substr(0, std::string_view(c.error).size()), c.error) << r.error();
        EXPECT_FALSE(fs::exists(downloads("6.0.0")));
        EXPECT_FALSE(fs::exists(downloads("6.0.partial")));
        EXPECT_EQ(services::find_latest_download("zyrncamera"), std::nullopt);
    }
}

TEST_F(Download, WithoutALoginNothingIsFetched) {
    // The set-up stored a session, so both the store and the cached copy must go; with only the
    // store cleared, the cached session could still be used.
    platform::memory_secret_store().clear();
    account::reset_session_cache_for_tests();
    release("1.0.0", Json::array());
    EXPECT_EQ(download().error(), "faça login");
    // The login is checked before any folder is created.
    EXPECT_FALSE(fs::exists(data / "downloads"));
}

TEST_F(Download, TheDownloadCommandsNameTheirProduct) {
    // The command, the product id sent to the backend and the name shown to the user are three
    // separate things: `cr_download` asks for "rastrel" and answers "Scanline". This table pins
    // how they belong together.
    const struct { const char* command; const char* product; const char* answer; } cases[] = {
        {"zc_download", "zyrncamera", "Dovedu Zud 1.0.0 pronto."}, {"zs_download", "zyrnshift", "Timeshift 1.0.0 pronto."},
        {"zb_download", "zyrnblob", "Blob 1.0.0 pronto."},         {"cr_download", "rastrel", "Scanline 1.0.0 pronto."},
        {"dc_download", "decupador", "Decupador 1.0.0 pronto."},   {"dm_download", "datamosh", "Datamosh 1.0.0 pronto."},
        {"ed_download", "zyrncut", "Editor 1.0.0 pronto."},         {"sz_download", "stabilizer", "Stabilizer 1.0.0 pronto."},
    };
    // The editor's download also writes its host scripts under the home folder.
    zrt::testing::ScopedEnv home("HOME", (data / "home").c_str());
    release("1.0.0", Json::array());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Cleared every turn, so the single request found below belongs to this command.
        backend.clear_requests();
        auto answer = zrt::testing::call(c.command);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, c.answer);
        auto asked = backend.requests_to(manifest_path);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].json()["product"], c.product);
        EXPECT_TRUE(fs::is_directory(data / "downloads" / c.product / "1.0.0"));
    }
}

TEST_F(Download, WithoutBackendSettingsTheCommandsRefuse) {
    fs::remove(data / "backend.json");
    // The install commands are included because they start with a download and so need the backend
    // too.
    for (const char* command : {"zc_download", "ed_download", "zc_install", "sz_install"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(zrt::testing::rejection_of(command), "servidor de contas não configurado neste launcher");
    }
    EXPECT_TRUE(backend.requests_to(manifest_path).empty());
}

TEST_F(Download, TwoDownloadsOfOneVersionTakeTurns) {
    auto entry = serve("slow", "slow bytes");
    // The delay makes the two downloads overlap. Both stage in "5.0.partial", so without taking
    // turns one could move or clear the folder while the other is still writing to it.
    backend.on("GET", "/files/slow", [](const zrt::testing::RecordedRequest&) {
        Reply reply = Reply::bytes("slow bytes");
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    release("5.0.0", Json::array({entry}));
    // Both start as failures, so a thread that never stored its result would fail the test. They
    // are read only after the joins.
    Result<account::DownloadedPackage> first = fail("not run"), second = fail("not run");
    std::thread a([&] { first = download(); });
    std::thread b([&] { second = download(); });
    a.join();
    b.join();
    EXPECT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(read_text(downloads("5.0.0/slow")), "slow bytes");
    EXPECT_FALSE(fs::exists(downloads("5.0.partial")));
}

// The install commands download first, then install from the new folder.
class InstallCommand : public Download {
protected:
    void SetUp() override {
        Download::SetUp();
        fs::create_directories(hosts / "root");
        // Host paths such as /Applications and /Library are looked up under this folder, so the
        // tests leave the machine's own plug-ins alone.
        ops::set_host_root_for_tests(hosts / "root");
        // The lister reads `running` at each call, so a test can open or close a host between two
        // commands. It holds `this`, which is why the tear-down must remove it before the fixture
        // is gone.
        platform::set_process_lister_for_tests([this] { return running; });
        // `env` just runs the command it is given, so the step that needs elevation runs with the
        // test's own rights and without a prompt.
        platform::set_elevator_for_tests("/usr/bin/env", zrt::testing::binary_dir() / "zyrntools");
    }
    void TearDown() override {
        ops::set_host_root_for_tests({});
        platform::set_process_lister_for_tests({});
        platform::set_elevator_for_tests({}, {});
        Download::TearDown();
    }
    // Publishes 1.2.0 with its helper and the OFX bundle, adding the After Effects plug-in only on
    // request. Each archive is named after the folder it holds, as unpacking requires.
    void release_tool(const std::string& name, const std::string& helper, bool with_ae) {
        Json files = Json::array({serve("VERSION", "1.2.0"), serve(helper, "#!/bin/sh\n"),
                                  serve(name + ".ofx.bundle.zip", zip_of({{name + ".ofx.bundle/Contents/x.ofx", "ofx"}}))});
        if (with_ae) files.push_back(serve(name + ".plugin.zip", zip_of({{name + ".plugin/Contents/bin", "ae"}})));
        release("1.2.0", files);
    }
    zrt::testing::TempDir hosts;
    std::vector<platform::ProcessInfo> running;
};

TEST_F(InstallCommand, DownloadsThenInstallsIntoTheHosts) {
    // A host counts as present when its application folder exists. Only After Effects is created
    // here, so the answer counts one host and the state below reports Resolve as not found.
    fs::create_directories(hosts / "root/Applications/Adobe After Effects 2025/Adobe After Effects 2025.app");
    release_tool("ZyrnCamera", "zcrender", true);
    auto answer = zrt::testing::call("zc_install");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "Dovedu Zud instalado em 1 After Effects. (versão 1.2.0)");
    EXPECT_EQ(read_text(hosts / "root/Applications/Adobe After Effects 2025/Plug-ins/Halvenor/ZyrnCamera.plugin/Contents/bin"), "ae");
    auto state = zrt::testing::call("zc_state");
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->dump(), R"({"downloaded":"1.2.0","hosts":[{"name":"Adobe After Effects 2025","state":"atualizado"}],"resolve_found":false})");
}

TEST_F(InstallCommand, ARunningHostRefusesOnlyAfterTheDownload) {
    fs::create_directories(hosts / "root/Applications/DaVinci Resolve/DaVinci Resolve.app");
    release_tool("Stabilizer", "szrender", false);
    // The process list gives the bare name "resolve", which has to be matched to the host shown as
    // DaVinci Resolve.
    running = {{1, "resolve"}};
    EXPECT_EQ(zrt::testing::rejection_of("sz_install"), "Feche DaVinci Resolve antes de continuar (os plugins ficam em uso).");
    // The refusal comes after the download, so the unpacked package is already there while the
    // host's folder is untouched.
    EXPECT_TRUE(fs::exists(data / "downloads/stabilizer/1.2.0/Stabilizer.ofx.bundle/Contents/x.ofx"));
    EXPECT_FALSE(fs::exists(hosts / "root/Library/OFX/Plugins/Stabilizer.ofx.bundle"));

    running.clear();
    EXPECT_EQ(zrt::testing::call("sz_install").value(), "Stabilizer instalado em DaVinci Resolve. (versão 1.2.0)");
    EXPECT_EQ(read_text(hosts / "root/Library/OFX/Plugins/Stabilizer.ofx.bundle/Contents/x.ofx"), "ofx");

    // An empty release downloads without error; it is the install step that notices the missing
    // bundle.
    release("9.9.9", Json::array());
    EXPECT_EQ(zrt::testing::rejection_of("sz_install"), "pacote incompleto: falta Stabilizer.ofx.bundle");
}

TEST_F(InstallCommand, ABundleWhoseLinksStayInsideInstalls) {
    fs::create_directories(hosts / "root/Applications/DaVinci Resolve/DaVinci Resolve.app");
    // Two links follow one another: Contents/x.ofx leads to Versions/Current/x.ofx, and Current
    // leads to A, so the file read is Versions/A/x.ofx. Each step stays inside the bundle, so
    // links as such are no reason to refuse a package.
    auto bundle = zip_of({{"Stabilizer.ofx.bundle/Contents/Versions/A/x.ofx", "ofx"},
                          {"Stabilizer.ofx.bundle/Contents/Versions/Current", "A", true},
                          {"Stabilizer.ofx.bundle/Contents/x.ofx", "Versions/Current/x.ofx", true}});
    release("1.2.0", Json::array({serve("VERSION", "1.2.0"), serve("szrender", "#!/bin/sh\n"),
                                  serve("Stabilizer.ofx.bundle.zip", bundle)}));
    auto answer = zrt::testing::call("sz_install");
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto installed = hosts / "root/Library/OFX/Plugins/Stabilizer.ofx.bundle/Contents";
    // The link must be installed as a link with its relative target; one rewritten to the download
    // folder would break once that folder is replaced.
    EXPECT_EQ(fs::read_symlink(installed / "Versions/Current"), "A");
    EXPECT_EQ(read_text(installed / "x.ofx"), "ofx");
    auto state = zrt::testing::call("sz_state");
    ASSERT_TRUE(state.ok());
    // The comparison behind the state must cope with links as well, or a fresh install would not
    // show as up to date.
    EXPECT_EQ((*state)["hosts"][0]["state"], "atualizado");
}
