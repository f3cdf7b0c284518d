#include "ops/internal.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zrt;
using zrt::testing::TempDir;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {
constexpr const char* empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}  // namespace

TEST(Hashing, HexIsLowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(ops::hex_lower(""), "");
    EXPECT_EQ(ops::hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(ops::sha256_hex("abc"), abc_digest);
}

TEST(Hashing, FilesAcrossTheReadChunkAndMissingFiles) {
    TempDir dir;
    write_text(dir / "abc", "abc");
    write_text(dir / "empty", "");
    std::string big((1 << 20) * 2 + 17, 'x');
    write_text(dir / "big", big);
    EXPECT_EQ(ops::sha256_file(dir / "abc"), abc_digest);
    EXPECT_EQ(ops::sha256_file(dir / "empty"), empty_digest);
    EXPECT_EQ(ops::sha256_file(dir / "big"), ops::sha256_hex(big));
    EXPECT_EQ(ops::sha256_file(dir / "missing"), std::nullopt);
    EXPECT_EQ(ops::hash_path(dir / "abc"), ops::sha256_file(dir / "abc"));
}

TEST(Hashing, TreeDigestCoversRelativePathsAndContentsOnly) {
    TempDir dir;
    auto tree = dir / "tree";
    write_text(tree / "a.txt", "A");
    write_text(tree / "sub/b.txt", "B");
    std::string input = "a.txt" + *ops::sha256_file(tree / "a.txt") + "sub/b.txt" + *ops::sha256_file(tree / "sub/b.txt");
    auto digest = ops::sha256_file(tree);
    EXPECT_EQ(digest, ops::sha256_hex(input));
    EXPECT_EQ(ops::sha256_dir(tree), digest);

    fs::create_directories(tree / "empty/deeper");
    EXPECT_EQ(ops::sha256_file(tree), digest) << "empty folders add nothing";
    fs::permissions(tree / "a.txt", fs::perms::owner_read);
    EXPECT_EQ(ops::sha256_file(tree), digest) << "permissions are not read";
    fs::rename(tree / "a.txt", tree / "c.txt");
    EXPECT_NE(ops::sha256_file(tree), digest) << "renaming a file changes the digest";
}

TEST(Hashing, EmptyTreesAndAFolderHoldingOneFile) {
    TempDir dir;
    fs::create_directories(dir / "only_folders/x/y");
    fs::create_directories(dir / "empty");
    EXPECT_EQ(ops::sha256_file(dir / "empty"), empty_digest);
    EXPECT_EQ(ops::sha256_file(dir / "only_folders"), empty_digest);
    write_text(dir / "holder/f", "abc");
    EXPECT_NE(ops::sha256_file(dir / "holder"), ops::sha256_file(dir / "holder/f"));
    EXPECT_EQ(ops::sha256_file(dir / "holder"), ops::sha256_hex(std::string("f") + abc_digest));
}

TEST(Hashing, EntriesAreSortedByTheBytesOfTheirRelativePaths) {
    TempDir dir;
    auto tree = dir / "tree";
    write_text(tree / "a.txt", "1");
    write_text(tree / "B.txt", "2");
    write_text(tree / "a.b", "3");
    write_text(tree / "a/b", "4");
    auto d = [&](const char* rel) { return *ops::sha256_file(tree / rel); };
    std::string input = std::string("B.txt") + d("B.txt") + "a.b" + d("a.b") + "a.txt" + d("a.txt") + "a/b" + d("a/b");
    EXPECT_EQ(ops::sha256_file(tree), ops::sha256_hex(input));
}

TEST(Hashing, LinksAreFollowedAndABrokenOneSpoilsTheTree) {
    TempDir dir;
    write_text(dir / "outside/f", "abc");
    auto tree = dir / "tree";
    fs::create_directories(tree);
    fs::create_symlink(dir / "outside/f", tree / "file_link");
    fs::create_symlink(dir / "outside", tree / "dir_link");
    std::string input = std::string("dir_link/f") + abc_digest + "file_link" + abc_digest;
    EXPECT_EQ(ops::sha256_file(tree), ops::sha256_hex(input));

    fs::create_symlink(dir / "nowhere", tree / "broken");
    EXPECT_EQ(ops::sha256_file(tree), std::nullopt);
}

TEST(Hashing, InstallStates) {
    TempDir dir;
    write_text(dir / "pkg/same", "v1");
    write_text(dir / "inst/same", "v1");
    write_text(dir / "pkg/other", "v2");
    write_text(dir / "inst/other", "v1");
    write_text(dir / "inst/orphan", "v1");
    write_text(dir / "pkg/empty_file", "");
    fs::create_directories(dir / "inst/empty_folder");
    write_text(dir / "pkg/bundle/Contents/x", "bin");
    write_text(dir / "inst/bundle/Contents/x", "bin");
    fs::create_symlink(dir / "nowhere", dir / "inst/broken");
    write_text(dir / "pkg/broken", "v1");
    fs::create_directories(dir / "pkg/bad");
    fs::create_symlink(dir / "nowhere", dir / "pkg/bad/broken");
    write_text(dir / "inst/bad/broken", "x");

    const struct { const char* installed; const char* package; const char* state; } cases[] = {
        {"same", "same", "atualizado"},
        {"other", "other", "desatualizado"},
        {"missing", "same", "ausente"},
        {"broken", "broken", "ausente"},
        {"orphan", "not_in_package", "desconhecido"},
        {"empty_folder", "empty_file", "atualizado"},
        {"bundle", "bundle", "atualizado"},
        {"bad", "bad", "desconhecido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        EXPECT_EQ(ops::file_install_state(dir / "inst" / c.installed, dir / "pkg" / c.package), c.state);
    }
}
