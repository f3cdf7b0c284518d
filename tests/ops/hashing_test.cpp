/*
 * Pins the digest functions of ops to SHA-256 values, first by fixed constants and then by values
 * rebuilt from a plain list of entries. expected_digest restates the rule for a tree, so that
 * sha256_dir and sha256_file can be compared with it for links, odd names, thousands of files and
 * several worker counts. Inputs on which a wrong walk could hang go through
 * digest_within_deadline, which computes in a child process and reports a word in place of a
 * digest. The last test checks the install states that file_install_state gives for an installed
 * path and its packaged counterpart.
 */
#include "ops/internal.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zrt;
using zrt::testing::TempDir;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {
// Expected for a file of zero bytes and also for a tree without files, whose joined input is an
// empty string.
constexpr const char* empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}  // namespace

TEST(Hashing, HexIsLowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(ops::hex_lower(""), "");
    // The length 4 is needed because a plain literal would end at the leading zero byte. 0x0f must
    // keep its leading zero, and 0xa0 and 0xff must survive a signed char.
    EXPECT_EQ(ops::hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(ops::sha256_hex("abc"), abc_digest);
}

TEST(Hashing, FilesAcrossTheReadChunkAndMissingFiles) {
    TempDir dir;
    write_text(dir / "abc", "abc");
    write_text(dir / "empty", "");
    // 2 * 1,048,576 + 17 = 2,097,169 bytes: a loop reading 1 MiB at a time gets two full chunks
    // and a short tail.
    std::string big((1 << 20) * 2 + 17, 'x');
    write_text(dir / "big", big);
    EXPECT_EQ(ops::sha256_file(dir / "abc"), abc_digest);
    EXPECT_EQ(ops::sha256_file(dir / "empty"), empty_digest);
    EXPECT_EQ(ops::sha256_file(dir / "big"), ops::sha256_hex(big));
    // No value, rather than the digest of empty input, so a missing file differs from an empty
    // one.
    EXPECT_EQ(ops::sha256_file(dir / "missing"), std::nullopt);
    EXPECT_EQ(ops::hash_path(dir / "abc"), ops::sha256_file(dir / "abc"));
}

TEST(Hashing, TreeDigestCoversRelativePathsAndContentsOnly) {
    TempDir dir;
    auto tree = dir / "tree";
    write_text(tree / "a.txt", "A");
    write_text(tree / "sub/b.txt", "B");
    // Path and hex digest follow each other without a separator. Paths are relative to the tree,
    // so where the tree lies and what it is called do not count.
    std::string input = "a.txt" + *ops::sha256_file(tree / "a.txt") + "sub/b.txt" + *ops::sha256_file(tree / "sub/b.txt");
    auto digest = ops::sha256_file(tree);
    EXPECT_EQ(digest, ops::sha256_hex(input));
    EXPECT_EQ(ops::sha256_dir(tree), digest);

    fs::create_directories(tree / "empty/deeper");
    EXPECT_EQ(ops::sha256_file(tree), digest) << "empty folders add nothing";
    fs::permissions(tree / "a.txt", fs::perms::owner_read);
    EXPECT_EQ(ops::sha256_file(tree), digest) << "permissions are not read";
    // The content is the same and c.txt still sorts before sub/b.txt, so the name alone makes the
    // difference.
    fs::rename(tree / "a.txt", tree / "c.txt");
    EXPECT_NE(ops::sha256_file(tree), digest) << "renaming a file changes the digest";
}

TEST(Hashing, EmptyTreesAndAFolderHoldingOneFile) {
    TempDir dir;
    fs::create_directories(dir / "only_folders/x/y");
    fs::create_directories(dir / "empty");
    // With no file to list, the input stays empty; a folder without files therefore has the same
    // digest as an empty file.
    EXPECT_EQ(ops::sha256_file(dir / "empty"), empty_digest);
    EXPECT_EQ(ops::sha256_file(dir / "only_folders"), empty_digest);
    write_text(dir / "holder/f", "abc");
    EXPECT_NE(ops::sha256_file(dir / "holder"), ops::sha256_file(dir / "holder/f"));
    // The digest of f is hashed again together with its name, so a folder never takes over the
    // digest of its single file.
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
    // 'B' (0x42) comes before 'a' (0x61), and '.' (0x2e) before '/' (0x2f). The file inside folder
    // a thus comes last, although a walk that sorts each folder by itself would visit a before
    // a.b.
    std::string input = std::string("B.txt") + d("B.txt") + "a.b" + d("a.b") + "a.txt" + d("a.txt") + "a/b" + d("a/b");
    EXPECT_EQ(ops::sha256_file(tree), ops::sha256_hex(input));
}

namespace {

// What a tree digest must be, built from the listed entries alone: each relative path followed by
// the digest of its content, or for a link of its tagged target text, in byte order of the paths.
struct Expected {
    std::string relative;
    std::string content;
    // When set, content holds the target text and not the bytes of a file.
    bool link = false;
};

std::string expected_digest(std::vector<Expected> entries) {
    // std::string compares char as unsigned, so bytes from 0x80 up sort after ASCII, whatever the
    // locale.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
    std::string input;
    // The tag keeps a link to "a", hashed as "symlink\na", apart from a file containing "a".
    for (const auto& e : entries) input += e.relative + ops::sha256_hex(e.link ? "symlink\n" + e.content : e.content);
    return ops::sha256_hex(input);
}

// The digest of `path` computed in a child process, or "timeout" when it takes longer than the
// deadline: a walk that follows a loop, or a read that waits on a FIFO, never ends.
std::string digest_within_deadline(const fs::path& path, unsigned workers = 0) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // A separate process can be killed while it is stuck in a system call; a thread in the same
    // state could not be ended.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // is_directory only asks for the file type, so a FIFO is not opened here and reaches
        // sha256_file.
        auto digest = fs::is_directory(path) ? ops::sha256_dir(path, workers) : ops::sha256_file(path);
        // A missing digest travels as a word. The child then leaves by _exit, which skips exit
        // handlers and does not flush output buffers inherited from the test program.
        std::string text = digest.value_or("nothing");
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        struct pollfd p{fds[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            text = "timeout";
            break;
        }
        // A timeout (0) and an interrupted wait (-1) both go back to the deadline check, which
        // therefore runs about every 100 ms.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[128];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // Reading gives 0 when the child has ended, because the parent closed its own copy of the
        // write end. With that copy open the end would never show and each call would last until
        // the deadline.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

}  // namespace

TEST(Hashing, LinksDigestAsTheirTargetTextAndAreNeverFollowed) {
    TempDir dir;
    write_text(dir / "outside/f", "abc");
    auto tree = dir / "tree";
    write_text(tree / "a", "A");
    fs::create_symlink(dir / "outside/f", tree / "file_link");
    fs::create_symlink(dir / "outside", tree / "dir_link");
    fs::create_symlink("nowhere", tree / "broken");
    std::string outside = (dir / "outside").string();
    auto digest = ops::sha256_dir(tree);
    // The order of this list does not matter, since expected_digest sorts it. Link targets go in
    // exactly as written, absolute or relative, whether they exist or not.
    EXPECT_EQ(digest, expected_digest({{"a", "A"},
                                       {"file_link", (dir / "outside/f").string(), true},
                                       {"dir_link", outside, true},
                                       {"broken", "nowhere", true}}));

    write_text(dir / "outside/f", "changed");
    write_text(dir / "outside/g", "more");
    EXPECT_EQ(ops::sha256_dir(tree), digest) << "what a link leads to is never read";

    // A link is not a file that happens to hold its target text.
    auto twin = dir / "twin";
    write_text(twin / "l", "a");
    auto linked = dir / "linked";
    // create_symlink makes no parent folders, so this one has to exist first.
    fs::create_directories(linked);
    fs::create_symlink("a", linked / "l");
    EXPECT_NE(ops::sha256_dir(twin), ops::sha256_dir(linked));

    // The root itself may be a link; it is followed.
    fs::create_symlink(tree, dir / "root_link");
    EXPECT_EQ(ops::sha256_file(dir / "root_link"), digest);
}

TEST(Hashing, LinkLoopsInsideABundleStillGiveAnAnswer) {
    TempDir dir;
    for (const char* side : {"inst", "pkg"}) {
        auto bundle = dir / side / "Plug.plugin";
        write_text(bundle / "Contents/Info.plist", "<plist/>");
        write_text(bundle / "Contents/Versions/A/bin", "binary");
        fs::create_symlink("A", bundle / "Contents/Versions/Current");
        // From inside Contents these lead to Contents itself, to its parent and to Contents again,
        // so a walk that followed them would keep meeting the same folders.
        fs::create_symlink(".", bundle / "Contents/l1");
        fs::create_symlink("..", bundle / "Contents/l2");
        fs::create_symlink("../Contents", bundle / "Contents/l3");
    }
    auto bundle = dir / "inst/Plug.plugin";
    EXPECT_EQ(digest_within_deadline(bundle),
              expected_digest({{"Contents/Info.plist", "<plist/>"},
                               {"Contents/Versions/A/bin", "binary"},
                               {"Contents/Versions/Current", "A", true},
                               {"Contents/l1", ".", true},
                               {"Contents/l2", "..", true},
                               {"Contents/l3", "../Contents", true}}));
    // Both bundles hold the same relative link texts, so they match although they lie in different
    // folders.
    EXPECT_EQ(ops::file_install_state(bundle, dir / "pkg/Plug.plugin"), "atualizado");
    // The old link must go first, as create_symlink fails on an existing name. Only the text
    // changes, from "." to "..", and that is enough to make the bundles differ.
    fs::remove(dir / "pkg/Plug.plugin/Contents/l1");
    fs::create_symlink("..", dir / "pkg/Plug.plugin/Contents/l1");
    EXPECT_EQ(ops::file_install_state(bundle, dir / "pkg/Plug.plugin"), "desatualizado");
}

TEST(Hashing, SpecialFilesAreRefusedWithoutWaitingOnThem) {
    TempDir dir;
    auto tree = dir / "tree";
    write_text(tree / "a", "A");
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
    // One FIFO leaves the whole tree without a digest; it is not skipped. Nothing ever writes to
    // it, so a blocking open would wait forever.
    EXPECT_EQ(digest_within_deadline(tree), "nothing");
    EXPECT_EQ(digest_within_deadline(tree / "fifo"), "nothing");
    // The device reads as empty, so a digest of its bytes would look like that of an empty file.
    EXPECT_EQ(ops::sha256_file("/dev/null"), std::nullopt);
}

// Names that sort differently as bytes than as text, hidden names, nesting, a name that is not
// valid UTF-8, an empty file, an empty folder and links of every kind.
TEST(Hashing, ParallelDigestEqualsTheSerialOneOnAFixtureTree) {
    TempDir dir;
    auto tree = dir / "tree";
    const std::vector<Expected> files = {
        {"-", "dash"}, {"-x-", "dashes"}, {".hidden", "dot"}, {"a.b", "3"}, {"a/b", "4"}, {"a/.c/d", "deep"},
        {"B.txt", "upper"}, {"a.txt", "lower"}, {"\xc3\xa9t\xc3\xa9/caf\xc3\xa9", "accent"}, {"empty", ""},
        {"Z/y/x/w/v", "nested"},
    };
    for (const auto& f : files) write_text(tree / f.relative, f.content);
    fs::create_directories(tree / "empty_folder/inner");
    write_text(tree / "bad\xff", "invalid");
    std::vector<Expected> links = {{"l_file", "a.txt", true}, {"a/l_dir", "..", true}, {"l_self", "l_self", true},
                                   {"l_gone", "/nowhere", true}};
    // Comes after the files, because a/l_dir needs the folder a.
    for (const auto& l : links) fs::create_symlink(l.content, tree / l.relative);

    std::vector<Expected> all = files;
    all.insert(all.end(), links.begin(), links.end());
    // 0xff cannot occur in UTF-8. In the digest the byte is replaced by U+FFFD, whose encoding is
    // ef bf bd, so the expected path differs from the name on disk.
    all.push_back({"bad\xef\xbf\xbd", "invalid"});
    auto want = expected_digest(all);
    EXPECT_EQ(ops::sha256_dir(tree, 1), want);
    // The tree has 16 entries (11 files, 4 links and the invalid name), so 64 workers are more
    // than there is work for.
    for (unsigned workers : {0u, 2u, 15u, 64u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(ops::sha256_dir(tree, workers), want);
    }
}

TEST(Hashing, ParallelDigestEqualsTheSerialOneOnThousandsOfFiles) {
    TempDir dir;
    auto tree = dir / "tree";
    std::vector<Expected> files;
    for (int i = 0; i < 3000; ++i) {
        // Spreads the files over 17 * 5 = 85 folders. For i = 100 the path is d15/e0/f100 and the
        // content is 700 times 'w'; sizes run from 0 to 5,600 bytes.
        std::string relative = "d" + std::to_string(i % 17) + "/e" + std::to_string(i % 5) + "/f" + std::to_string(i);
        files.push_back({relative, std::string(static_cast<size_t>(i % 9) * 700, static_cast<char>('a' + i % 26))});
        write_text(tree / relative, files.back().content);
    }
    // One entry far larger than the rest finishes late when several workers share the tree, so the
    // result must not depend on the order of completion.
    write_text(tree / "big", std::string((1 << 20) * 3 + 5, 'q'));
    files.push_back({"big", std::string((1 << 20) * 3 + 5, 'q')});
    auto want = expected_digest(files);
    auto serial = ops::sha256_dir(tree, 1);
    EXPECT_EQ(serial, want);
    EXPECT_EQ(ops::sha256_dir(tree), serial);
    EXPECT_EQ(ops::sha256_dir(tree, 15), serial);

    // One unreadable entry among thousands spoils the whole tree on every worker count.
    ASSERT_EQ(::mkfifo((tree / "d3/e1/fifo").c_str(), 0600), 0);
    // The folder d3/e1 exists thanks to f71, as 71 % 17 = 3 and 71 % 5 = 1. The deadline guards
    // against a worker that waits on the FIFO.
    EXPECT_EQ(digest_within_deadline(tree, 1), "nothing");
    EXPECT_EQ(digest_within_deadline(tree, 15), "nothing");
}

TEST(Hashing, InstallStates) {
    TempDir dir;
    write_text(dir / "pkg/same", "v1");
    write_text(dir / "inst/same", "v1");
    write_text(dir / "pkg/other", "v2");
    write_text(dir / "inst/other", "v1");
    write_text(dir / "inst/orphan", "v1");
    write_text(dir / "pkg/empty_file", "");
    // Compared with an empty file below: both digests cover no bytes, so the pair counts as up to
    // date.
    fs::create_directories(dir / "inst/empty_folder");
    write_text(dir / "pkg/bundle/Contents/x", "bin");
    write_text(dir / "inst/bundle/Contents/x", "bin");
    // Existence is judged through the link, so a link to nowhere counts as absent even though the
    // package has a file of that name.
    fs::create_symlink(dir / "nowhere", dir / "inst/broken");
    write_text(dir / "pkg/broken", "v1");
    write_text(dir / "pkg/bad/f", "x");
    write_text(dir / "inst/bad/f", "x");
    ASSERT_EQ(::mkfifo((dir / "pkg/bad/fifo").c_str(), 0600), 0);

    // "ausente" means nothing is installed, "desconhecido" that the two could not be compared:
    // either the package has no counterpart or, as with bad and its FIFO, there is no digest.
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
