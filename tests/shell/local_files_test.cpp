/*
 * Checks which local files may be served, how byte ranges are answered, and how paths and allowed
 * folders are written as text. A path is turned into an address by file_url, loses its scheme and
 * host, and goes to serve_local_file, which decides by the folders that LocalFiles allows and by
 * where links really lead. Nothing is allowed at the start, so tests that expect a file call
 * allow_directory first. Places outside the allowed folder give 403 whether they exist or not,
 * while a missing file inside gives 404. The later tests call the range, address and scope
 * functions directly.
 */
#include "base/text.h"
#include "shell/local_files.h"
#include "support/fifo_deadline.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace zrt;
using namespace zrt::shell;
namespace fs = std::filesystem;

namespace {

class LocalFilesTest : public ::testing::Test {
protected:
    // Lays out cache, the folder that tests allow, beside outside, which they never do. The links
    // in cache cover both directions, with existing and missing targets. The name cache-twin
    // begins like cache, so a check that compares only the start of the path text would let it
    // through.
    void SetUp() override {
        zrt::testing::write_text(dir / "cache/thumb.png", "0123456789");
        zrt::testing::write_text(dir / "cache/sub/deep.png", "deep");
        zrt::testing::write_text(dir / "outside/secret.txt", "secret");
        zrt::testing::write_text(dir / "cache-twin/file.txt", "twin");
        fs::create_symlink(dir / "outside/secret.txt", dir / "cache/link-out.txt");
        fs::create_symlink(dir / "outside", dir / "cache/dir-out");
        fs::create_symlink(dir / "cache/thumb.png", dir / "cache/link-in.png");
        // Creating a link does not check its target, so links to missing files, and the loop
        // below, can be made like the others.
        fs::create_symlink(dir / "outside/missing.txt", dir / "cache/link-out-missing.txt");
        // A relative target is resolved from the link's own folder, so from cache this leads to
        // the sibling folder outside.
        fs::create_symlink("../outside/secret.txt", dir / "cache/relative-link-out.txt");
        fs::create_symlink("../outside/missing.txt", dir / "cache/relative-link-out-missing.txt");
        fs::create_symlink(dir / "cache/missing.png", dir / "cache/link-in-missing.png");
        // Each link names the other, so following them never arrives at a file.
        fs::create_symlink("loop-b", dir / "cache/loop-a");
        fs::create_symlink("loop-a", dir / "cache/loop-b");
    }
    // The status of a request for the path, as the page's fileUrl would send it.
    int status_of(const std::string& path) const {
        std::string url = file_url(path);
        // Opening a FIFO for reading can block until a writer appears, so the request is made
        // under this helper to keep a test from hanging.
        return zrt::testing::unblocking_fifo(path, [&] {
            // Cuts off the scheme and host but keeps the slash before the encoded path, so /a
            // arrives as /%2Fa. The empty last argument means that no range is asked for.
            return serve_local_file(files, url.substr(std::string("asset://localhost").size()), "").status;
        });
    }
    zrt::testing::TempDir dir;
    LocalFiles files;
};

}  // namespace

TEST_F(LocalFilesTest, RefusesEverythingBeforeAFolderIsAllowed) {
    // The file exists, so the refusal comes from the empty list of folders alone.
    EXPECT_EQ(status_of((dir / "cache/thumb.png").string()), 403);
}

TEST_F(LocalFilesTest, ServesOnlyFilesThatReallyLieInsideTheAllowedFolder) {
    ASSERT_TRUE(files.allow_directory(dir / "cache", true).ok());
    std::string root = dir.path().string();
    // What counts is the resolved place, not the text: sub/../thumb.png ends up inside and is
    // served, while a link or .. that ends outside is refused. The allowed folder itself gives
    // 403, but a folder within it gives 404, like a missing file.
    const struct { const char* what; std::string path; int status; } cases[] = {
        {"inside", root + "/cache/thumb.png", 200},
        {"below, recursive", root + "/cache/sub/deep.png", 200},
        {"link that stays inside", root + "/cache/link-in.png", 200},
        {"outside", root + "/outside/secret.txt", 403},
        {"climbing with ..", root + "/cache/../outside/secret.txt", 403},
        {"climbing back in with ..", root + "/cache/sub/../thumb.png", 200},
        {"link leaving the folder", root + "/cache/link-out.txt", 403},
        {"folder link leaving the folder", root + "/cache/dir-out/secret.txt", 403},
        {"a sibling sharing the name's start", root + "/cache-twin/file.txt", 403},
        {"missing inside", root + "/cache/missing.png", 404},
        {"missing outside", root + "/outside/missing.png", 403},
        {"the folder itself", root + "/cache", 403},
        {"a folder inside", root + "/cache/sub", 404},
        {"relative", "cache/thumb.png", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status_of(c.path), c.status);
    }
}

TEST_F(LocalFilesTest, AnswersAlikeWhetherAPlaceOutsideExistsOrNot) {
    ASSERT_TRUE(files.allow_directory(dir / "cache", true).ok());
    std::string root = dir.path().string();
    // A 404 for the missing half of a pair would tell the page what exists outside the folder, so
    // both halves must give 403.
    const struct { const char* what; std::string existing; std::string missing; } pairs[] = {
        {"link leaving the folder", root + "/cache/link-out.txt", root + "/cache/link-out-missing.txt"},
        {"folder link leaving the folder", root + "/cache/dir-out/secret.txt", root + "/cache/dir-out/missing.txt"},
        {"relative link leaving the folder", root + "/cache/relative-link-out.txt", root + "/cache/relative-link-out-missing.txt"},
        {"climbing with ..", root + "/cache/../outside/secret.txt", root + "/cache/../outside/missing.txt"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(status_of(p.existing), 403);
        EXPECT_EQ(status_of(p.missing), 403);
    }
    EXPECT_EQ(status_of(root + "/cache/link-in-missing.png"), 404) << "a link to a missing file inside";
    // A loop has no real place that could be shown to lie inside, so it is refused rather than
    // reported as missing.
    EXPECT_EQ(status_of(root + "/cache/loop-a"), 403);
}

TEST_F(LocalFilesTest, ServesOnlyRegularFilesAndNeverWaitsOnAFifo) {
    ASSERT_TRUE(files.allow_directory(dir / "cache", true).ok());
    ASSERT_EQ(::mkfifo((dir / "cache/pipe.mp4").c_str(), 0600), 0);
    // The link itself lies in the folder and so does its target, so only the type of the target
    // can lead to the refusal.
    fs::create_symlink(dir / "cache/pipe.mp4", dir / "cache/link-to-pipe.mp4");
    EXPECT_EQ(status_of((dir / "cache/pipe.mp4").string()), 403);
    EXPECT_EQ(status_of((dir / "cache/link-to-pipe.mp4").string()), 403);
    // Creating a device node needs special privileges, so this check runs only where the call
    // succeeds.
    if (::mknod((dir / "cache/null.mp4").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(status_of((dir / "cache/null.mp4").string()), 403);
    }
}

TEST_F(LocalFilesTest, AFolderAllowedWithoutRecursionGivesOnlyItsOwnFiles) {
    ASSERT_TRUE(files.allow_directory(dir / "cache", false).ok());
    EXPECT_EQ(status_of((dir / "cache/thumb.png").string()), 200);
    // The file exists below the folder, but without recursion it counts as outside, hence 403 and
    // not 404.
    EXPECT_EQ(status_of((dir / "cache/sub/deep.png").string()), 403);
}

TEST_F(LocalFilesTest, ARelativeOrLinkedRootIsMadeAbsoluteAndReal) {
    fs::create_symlink(dir / "cache", dir / "cache-link");
    {
        auto cwd = fs::current_path();
        fs::current_path(dir.path());
        ASSERT_TRUE(files.allow_directory("cache-link", true).ok());
        // The working directory belongs to the whole process, so it is put back at once. From here
        // the relative name no longer leads to the folder, so the answers below depend on the root
        // having been made absolute when it was allowed.
        fs::current_path(cwd);
    }
    EXPECT_EQ(status_of((dir / "cache/thumb.png").string()), 200);
    // Requests are resolved as well, so the way through the link reaches the same real folder as
    // the direct path.
    EXPECT_EQ(status_of((dir / "cache-link/thumb.png").string()), 200);
    EXPECT_EQ(status_of((dir / "outside/secret.txt").string()), 403);
}

TEST_F(LocalFilesTest, AnswersRangesWithPartsAndTheirContentRange) {
    ASSERT_TRUE(files.allow_directory(dir / "cache", true).ok());
    std::string url = file_url((dir / "cache/thumb.png").string()).substr(17);
    // The file has 10 bytes, numbered 0 to 9. The suffix -3 starts at 10 - 3 = 7, an end of 100 is
    // cut to 9, and a start at 10 lies past the last byte and gives 416. A request for several
    // ranges is answered with the whole file and status 200.
    const struct { const char* range; int status; const char* content_range; std::string body; } cases[] = {
        {"", 200, "", "0123456789"},
        {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
        {"bytes=7-", 206, "bytes 7-9/10", "789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},
        {"bytes=8-100", 206, "bytes 8-9/10", "89"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=1-2,4-5", 200, "", "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        LocalResponse response = serve_local_file(files, url, c.range);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("Content-Range"), c.content_range);
        if (c.status >= 400) continue;
        EXPECT_EQ(response.header("Content-Type"), "image/png");
        EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.body.size()));
        std::string body(response.length, '\0');
        // Reads from wherever the descriptor stands, so a part comes out right only if it was
        // already moved to the first byte of the range.
        ASSERT_EQ(read(response.fd.get(), body.data(), body.size()), static_cast<ssize_t>(body.size()));
        EXPECT_EQ(body, c.body);
    }
}

TEST(Range, ReadsSingleByteRangesAndIgnoresTheRest) {
    using Kind = RangeAnswer::Kind;
    // An unusable header is ignored and gives the whole file; a well-formed one that selects no
    // byte is unsatisfiable. A suffix longer than the file starts at 0, while -0 and any range of
    // an empty file select nothing. The twenty-digit start does not fit in 64 bits and must be
    // ignored, not wrapped round to a small number.
    const struct { const char* header; uint64_t size; Kind kind; uint64_t first, last; } cases[] = {
        {"bytes=0-0", 10, Kind::Part, 0, 0},
        {"bytes=0-", 10, Kind::Part, 0, 9},
        {" bytes=3-4 ", 10, Kind::Part, 3, 4},
        {"bytes=-20", 10, Kind::Part, 0, 9},
        {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=10-12", 10, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 10, Kind::Whole, 0, 0},
        {"bytes=a-2", 10, Kind::Whole, 0, 0},
        {"bytes=1-2,5-6", 10, Kind::Whole, 0, 0},
        {"items=1-2", 10, Kind::Whole, 0, 0},
        {"bytes=99999999999999999999-", 10, Kind::Whole, 0, 0},
        {"", 10, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto answer = parse_range(c.header, c.size);
        EXPECT_EQ(answer.kind, c.kind);
        // The other kinds carry no range; their zeros in the table only fill the columns.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(answer.range.first, c.first);
            EXPECT_EQ(answer.range.last, c.last);
        }
    }
}

TEST(PercentEncoding, FileUrlsDecodeBackToThePathAndBrokenEscapesAreRefused) {
    // The literal %41 must come back as written and not as A, so the percent sign itself has to be
    // encoded. The .. must survive too, since encoding is not meant to resolve paths.
    const char* paths[] = {"/tmp/a b/ç ã.mp4", "/x/%41/#?&=+.png", "/a/../b", "/ü/\xF0\x9F\x8E\xAC.webm"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::string url = file_url(path);
        EXPECT_EQ(url.rfind("asset://localhost/", 0), 0u);
        // Position 18 is just after the slash that follows the host. No slash may remain beyond
        // it, so the whole path travels as a single segment.
        EXPECT_EQ(url.find_first_of(" /#?&", 18), std::string::npos) << url;
        EXPECT_EQ(zrt::percent_decode(url.substr(18)), std::optional<std::string>(path));
    }
    EXPECT_EQ(file_url("/a b/ç.mp4"), "asset://localhost/%2Fa%20b%2F%C3%A7.mp4") << "what the page's fileUrl gives";
    // The encoded zero byte is well formed but refused, because it would end the path early once
    // it is used as a C string.
    for (const char* bad : {"%", "%4", "%G1", "a%00b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(zrt::percent_decode(bad), std::nullopt);
    }
}

TEST(PercentEncoding, AssetAddressesGiveTheirPathOnlyForTheLocalHost) {
    // The query and fragment are dropped before decoding, and .. is passed on unresolved. The host
    // localhost.example.com begins with the right name, so the comparison has to reach as far as
    // the slash after it.
    const struct { const char* url; std::optional<std::string> path; } cases[] = {
        {"asset://localhost/%2Fa%20b%2Fc.mp4", "/a b/c.mp4"},
        {"asset://localhost//a/b.mp4", "/a/b.mp4"},
        {"asset://localhost/%2Fa.mp4?t=1#x", "/a.mp4"},
        {"asset://localhost/%2Fa%2F..%2Fb.mp4", "/a/../b.mp4"},
        {"asset://localhost/%2Fa%00.mp4", std::nullopt},
        {"asset://example.com/%2Fa.mp4", std::nullopt},
        {"asset://localhost.example.com/%2Fa.mp4", std::nullopt},
        {"file:///a.mp4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(path_of_file_url(c.url), c.path);
    }
}

TEST(ScopeLine, CarriesEveryFolderAcrossTheEnvironmentAndSkipsBrokenEntries) {
    // The paths contain characters the line itself gives a meaning to, such as the semicolon and
    // the percent sign, besides spaces and non-ASCII letters.
    std::vector<ScopeRoot> roots = {{"/home/ana/Library/Application Support/Halvenor/cache", true},
                                    {"/tmp/a;b/%41/ç", false},
                                    {"/", true}};
    std::string line = encode_scope(roots);
    EXPECT_EQ(line.find_first_of("\n= "), std::string::npos) << line;
    EXPECT_EQ(decode_scope(line), roots);
    // Entries are separated by semicolons, and a leading letter comes before the encoded path.
    // Here x is no known letter, a bare r has no path, relative is not absolute, %ZZ is a broken
    // escape and one entry is empty, so only r%2Fok is left. One bad entry does not spoil the
    // rest.
    EXPECT_EQ(decode_scope("x%2Fa;r;rrelative;d%ZZ;;r%2Fok"), (std::vector<ScopeRoot>{{"/ok", true}}));
    EXPECT_TRUE(decode_scope("").empty());
}
