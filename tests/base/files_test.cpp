/*
 * Checks the reading and writing helpers against a real file system: a test fills its own TempDir,
 * calls a helper and then looks at what is left on disk. The reading tests vary what a path leads
 * to, while the writing tests look at which names and contents exist afterwards. Listing the
 * folder through names_in makes a leftover temporary file show up as an extra name. Error texts
 * are compared literally, the helpers' own in Portuguese and the system's in English.
 */
#include "base/files.h"
#include "base/regular_file.h"
#include "support/fifo_deadline.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::TempDir;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

// Directory iteration has no defined order, so the names are sorted to be comparable with a fixed
// list. It does not descend: a folder counts as one name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Files, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo) {
    TempDir dir;
    write_text(dir / "plain.txt", "text");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink(dir / "plain.txt", dir / "link-to-plain");
    fs::create_directories(dir / "folder");
    const struct {
        const char* what;
        const char* name;
        const char* error;  // empty: read
    } cases[] = {
        {"plain file", "plain.txt", ""},
        {"link to a plain file", "link-to-plain", ""},
        {"FIFO", "fifo", "não é um arquivo comum"},
        {"link to a FIFO", "link-to-fifo", "não é um arquivo comum"},
        {"folder", "folder", "não é um arquivo comum"},
        {"missing", "missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening a FIFO for reading normally blocks until a writer appears, so a read_file that
        // did so would hang the test. That is why the read runs inside unblocking_fifo, for the
        // harmless rows too.
        auto text = zrt::testing::unblocking_fifo(dir / "fifo", [&] { return read_file(dir / c.name); });
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(text.ok()) << text.error();
            EXPECT_EQ(*text, "text");
        } else {
            ASSERT_FALSE(text.ok());
            EXPECT_EQ(text.error(), c.error);
        }
    }
    // The missing name that read_file reports as a failure is a success without a value here, so a
    // caller can tell absence from a read error.
    auto absent = read_file_if_present(dir / "missing");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
}

TEST(Files, RefusesADeviceWithoutOpeningIt) {
    TempDir dir;
    auto device = dir / "null-device";
    // Making a device node usually needs privileges, so a refusal skips the test instead of
    // failing it.
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    // Non-blocking, so that reading an empty event queue returns -1 at once instead of waiting.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to exist before the calls under test, because inotify reports only what
    // happens after it was added.
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);

    auto opened = open_regular_file(device);
    EXPECT_EQ(opened.fd, -1);
    EXPECT_TRUE(opened.not_regular);
    // This call also runs under the watch, so the check below covers both ways in.
    EXPECT_EQ(read_file(device).error(), "não é um arquivo comum");

    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    // The watch itself sees an open: the check above is not vacuous.
    ::close(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_GT(::read(watch, events, sizeof events), 0);
    ::close(watch);
}

TEST(Files, TemporaryFilesAreNewUniqueAndNeverWrittenThroughALink) {
    TempDir dir;
    auto target = dir / "settings.txt";
    write_text(dir / "victim", "keep me");
    // Whatever stands at the old fixed temporary name stays as it is.
    fs::create_symlink(dir / "victim", dir / "settings.txt.tmp");
    ASSERT_TRUE(write_file_atomic(target, "one").ok());
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_text(target), "one");
    // A temporary file left behind would be a fourth name.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"settings.txt", "settings.txt.tmp", "victim"}));

    // Two temporary files of one name never share a file.
    auto first = write_unique_file(dir / "x.tmp", "a");
    auto second = write_unique_file(dir / "x.tmp", "b");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(read_text(*first), "a");
    EXPECT_EQ(read_text(*second), "b");
    // The regular expression must match the whole name: the requested name, a dot and exactly
    // eight letters or digits, as in x.tmp.aB3dE6g9.
    EXPECT_THAT(first->filename().string(), ::testing::MatchesRegex("x\\.tmp\\.[A-Za-z0-9]{8}"));

    // write_file makes a new file only: an existing name, or a link, is refused.
    EXPECT_EQ(write_file(dir / "victim", "over").error(), "File exists");
    EXPECT_EQ(write_file(dir / "settings.txt.tmp", "over").error(), "File exists");
    EXPECT_EQ(read_text(dir / "victim"), "keep me");
}

TEST(Files, AFailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder with something in it cannot be replaced by a file.
    write_text(dir / "target/inside", "x");
    auto written = write_file_atomic(dir / "target", "new");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Is a directory");
    // The folder alone remains, so the sibling written before the failed rename is gone.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"target"}));
}

TEST(Files, AFileMadePieceByPieceReplacesTheOldOneWholeOrNotAtAll) {
    TempDir dir;
    auto target = dir / "video.mp4";
    write_text(target, "old");
    // Builds a producer that passes the strings to the write callback in order. With fail_at set
    // it fails just before that index, and a failing write ends it early through ZRT_TRY.
    auto pieces = [](std::vector<std::string> list, std::optional<size_t> fail_at) {
        return [list, fail_at](const ChunkWriter& write) -> Result<void> {
            for (size_t i = 0; i < list.size(); ++i) {
                if (fail_at && *fail_at == i) return fail("Base64 inválido");
                ZRT_TRY(write(list[i]));
            }
            return success();
        };
    };
    // Index 2 lets "ab" and "cd" through and fails before "ef", so four bytes were already handed
    // over when the producer gives up.
    auto broken = write_file_atomic_from(target, pieces({"ab", "cd", "ef"}, 2));
    EXPECT_EQ(broken.error(), "Base64 inválido");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"video.mp4"})) << "the half-written sibling is gone";

    // The empty piece adds nothing and must not be taken for the end: "cd" and "ef" still have to
    // arrive.
    ASSERT_TRUE(write_file_atomic_from(target, pieces({"ab", "", "cd", "ef"}, std::nullopt)).ok());
    EXPECT_EQ(read_text(target), "abcdef");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"video.mp4"}));
}
