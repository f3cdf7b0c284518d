/*
 * Checks signature reading, archive installation and restart against real inputs rather than
 * mocks. Keys and signatures come from the minisign tool and pass through the updater's own parser
 * and verifier. The install test hands archive bytes straight to the updater and compares the
 * installed file before and after. It redirects the install target through a setting held outside
 * the updater object, so that setting has to be cleared at the end. Restart is observed from a
 * child process, because a successful exec replaces its caller.
 */
#include "platform/process.h"
#include "platform/updater.h"
#include "release_kit.h"
#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace zrt::testing {
namespace {

using ::testing::HasSubstr;

// The machine part comes from the running kernel: where uname reports x86_64, the key must be
// linux-x86_64.
TEST(Updater, PlatformKeyNamesThisMachine) {
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    EXPECT_EQ(platform::updater_platform_key(), std::string("linux-") + name.machine);
}

TEST(Minisign, ReadsThePublicKeyInEachForm) {
    TempDir dir;
    auto key = make_signing_key(dir.path(), "k");
    auto file = read_bytes(key.public_file);
    // Cuts out the second line alone, so the loop below covers both the whole file and the bare
    // key without its comment.
    auto key_line = file.substr(file.find('\n') + 1);
    key_line = key_line.substr(0, key_line.find('\n'));

    auto from_base64 = platform::minisign::parse_public_key(key.public_base64);
    ASSERT_TRUE(from_base64) << from_base64.error();
    // With a 16-digit id the key file has 113 bytes: a 55-character comment, 56 characters of key
    // and two newlines. Base64 turns each started group of 3 bytes into 4 characters, so 38 groups
    // give 152.
    EXPECT_EQ(key.public_base64.size(), 152u);
    // minisign names the key by its id in the comment line.
    EXPECT_THAT(file, HasSubstr("minisign public key " + platform::minisign::key_id_text(from_base64->key_id)));
    for (const auto& form : {file, key_line}) {
        auto parsed = platform::minisign::parse_public_key(form);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->key_id, from_base64->key_id);
        EXPECT_EQ(parsed->key, from_base64->key);
    }
    // AAAA is valid Base64 but decodes to 3 bytes, while a key needs 42: 2 for the algorithm, 8
    // for the id and 32 for the key itself.
    EXPECT_FALSE(platform::minisign::parse_public_key("untrusted comment: x\nAAAA\n"));
    // An id whose top byte is small is named without leading zeros, as in the key file's comment.
    EXPECT_EQ(platform::minisign::key_id_text({0x65, 0x18, 0x8A, 0xB4, 0xFD, 0x4F, 0x1B, 0x08}), "81B4FFDB48A1865");
}

TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
    TempDir dir;
    auto key = make_signing_key(dir.path(), "k");
    auto pub = platform::minisign::parse_public_key(key.public_base64);
    ASSERT_TRUE(pub);
    write_bytes(dir / "data.bin", random_bytes(5000));
    auto data = read_bytes(dir / "data.bin");
    for (auto kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
        SCOPED_TRACE(kind == SignatureKind::Prehashed ? "prehashed" : "legacy");
        auto text = sign_file(key, dir / "data.bin", kind);
        // Two Base64 characters carry 12 bits, the E and the upper half of the next letter. That
        // half is 4 for D (0x44) and 6 for d (0x64), which gives U or W.
        EXPECT_EQ(text.substr(text.find('\n') + 1, 2), kind == SignatureKind::Prehashed ? "RU" : "RW");  // "ED" or "Ed"
        auto sig = platform::minisign::parse_signature(text);
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->prehashed, kind == SignatureKind::Prehashed);
        EXPECT_EQ(sig->trusted_comment, "zyrntools release");
        EXPECT_TRUE(platform::minisign::verify(*pub, *sig, data));
        EXPECT_FALSE(platform::minisign::verify(*pub, *sig, data.substr(1)));
        // The whole signature file, encoded once more on a single line, must parse like the plain
        // text.
        auto crlf = platform::minisign::parse_signature(base64(text));
        ASSERT_TRUE(crlf);
        EXPECT_TRUE(platform::minisign::verify(*pub, *crlf, data));
        // The same Base64 wrapping broken into lines, with blanks and tabs, as mail and editors leave it.
        std::string one_line = base64(text), wrapped;
        for (size_t at = 0; at < one_line.size(); at += 60) wrapped += one_line.substr(at, 60) + " \t\r\n";
        auto broken = platform::minisign::parse_signature(wrapped);
        ASSERT_TRUE(broken);
        EXPECT_TRUE(platform::minisign::verify(*pub, *broken, data));
        // 61 characters leave one over after 15 groups of four, and a lone character holds only 6
        // bits, less than a byte.
        EXPECT_FALSE(platform::minisign::parse_signature(one_line.substr(0, 61)));
    }
}

// A gzipped tar written entry by entry, so that names tar itself would clean up stay as given.
std::string crafted_tar(const std::vector<std::pair<std::string, std::string>>& files) {
    // The compressed archive has to fit in this 1 MiB, since libarchive does not grow a caller's
    // buffer.
    std::string buffer(1 << 20, '\0');
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& [name, bytes] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        // The tar header stores the size ahead of the data, so it must be set before the header is
        // written.
        archive_entry_set_size(e, la_int64_t(bytes.size()));
        archive_write_header(a, e);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    // Closing flushes the gzip stream and the end of the tar, so the used count is final only
    // after this call.
    archive_write_close(a);
    archive_write_free(a);
    buffer.resize(used);
    return buffer;
}

TEST(Updater, InstallRefusesEntriesThatLeaveTheArchive) {
    TempDir dir;
    auto key = make_signing_key(dir.path(), "k");
    auto updater = platform::Updater::create({{"http://127.0.0.1:1/"}, key.public_base64, "0.24.1"});
    ASSERT_TRUE(updater) << updater.error();
    auto installed = dir / "app" / "zyrntools";
    write_bytes(installed, "old");
    // Makes install replace this temporary file; passing nullopt at the end of the test removes
    // the override.
    platform::set_installed_executable_for_tests(installed);

    // Covers a parent step, an absolute path, and a path that starts inside a folder but climbs
    // out of it.
    for (const char* name : {"../zyrntools", "/tmp/zyrntools", "app/../../zyrntools"}) {
        SCOPED_TRACE(name);
        // The unsafe entry comes after a good executable: the archive as a whole is refused.
        auto archive = crafted_tar({{"zyrntools", "new"}, {name, "evil"}});
        auto installed_path = updater->install(archive);
        ASSERT_FALSE(installed_path);
        EXPECT_THAT(installed_path.error(), HasSubstr(std::string("o pacote tem uma entrada fora da própria pasta: ") + name));
        EXPECT_EQ(read_bytes(installed), "old");
    }
    // Taken from the app folder, both relative names above would resolve to this path.
    EXPECT_FALSE(fs::exists(dir / "zyrntools"));

    // The executable is also found inside a top-level folder, with another file beside it.
    auto good = updater->install(crafted_tar({{"ZyrnTools/zyrntools", "new"}, {"ZyrnTools/notes.txt", "x"}}));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(read_bytes(installed), "new");

    auto junk = updater->install("this is not an archive");
    ASSERT_FALSE(junk);
    EXPECT_THAT(junk.error(), HasSubstr("não consegui ler o pacote da atualização: "));
    EXPECT_EQ(read_bytes(installed), "new");
    platform::set_installed_executable_for_tests(std::nullopt);
}

TEST(Updater, RestartRunsTheNewExecutableWithTheSameArguments) {
    auto run = platform::run_captured(RESTART_PROBE, {FAKE_APP_NEW, "--seu arg", ""});
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->status.success());
    EXPECT_EQ(run->out, std::string("0.25.0\n") + FAKE_APP_NEW + "\n--seu arg\n\n");

    // The probe itself starts, so run_captured succeeds; the failed exec then returns to the
    // probe, which exits with 1.
    auto missing = platform::run_captured(RESTART_PROBE, {"/nonexistent/zyrntools"});
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->status.code, 1);
}

}  // namespace
}  // namespace zrt::testing
