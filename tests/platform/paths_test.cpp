/*
 * Checks how data folders are worked out and what reaches the desktop opener, comparing exact
 * strings and error texts. Tests built on the fixture swap in an opener that records targets in a
 * vector, so a refusal shows as an error plus an empty record. The plain opener tests leave the
 * real one in place and steer it with environment variables: a PATH that holds no opener, an
 * unrunnable one or a fake script, or a log file that takes the targets instead. Commands are
 * called by name with JSON arguments, while the address rule is tested directly on open_url.
 */
#include "platform/paths.h"
#include "platform/opener.h"
#include "products/site.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace zrt;
using zrt::testing::ScopedEnv;

// An override counts when it is non-empty and valid UTF-8, and it is then returned as given, even
// if relative. Otherwise the folder hangs off HOME, and with HOME absent or empty the same suffix
// comes back as a relative path.
TEST(DataDir, FollowsTheOverrideOnlyWhenItIsUsable) {
    // A null pointer stands for a variable that is absent, an empty string for one that is set but
    // empty; both must give the same fallback. The byte \xff can never occur in UTF-8, so
    // "/data/\xff" falls back to the folder under /home/ana.
    const struct { const char* what; const char* home; const char* override_value; const char* expected; } cases[] = {
        {"override", "/home/ana", "/data/zrt", "/data/zrt"},
        {"relative override stays relative", "/home/ana", "rel/dir", "rel/dir"},
        {"empty override", "/home/ana", "", "/home/ana/Library/Application Support/Halvenor"},
        {"not UTF-8", "/home/ana", "/data/\xff", "/home/ana/Library/Application Support/Halvenor"},
        {"no override", "/home/ana", nullptr, "/home/ana/Library/Application Support/Halvenor"},
        {"no HOME", nullptr, nullptr, "Library/Application Support/Halvenor"},
        {"empty HOME", "", nullptr, "Library/Application Support/Halvenor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv home("HOME", c.home);
        ScopedEnv data("ZRT_DATA_DIR", c.override_value);
        EXPECT_EQ(platform::data_dir().string(), c.expected);
    }
    // HOME and the override are both usable here, so a result under /home/ana can only mean that
    // app_support_dir ignores the override.
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv data("ZRT_DATA_DIR", "/elsewhere");
    EXPECT_EQ(platform::app_support_dir().string(), "/home/ana/Library/Application Support") << "the override never moves it";
}

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so it must not stay installed after the fixture is gone. It
        // reports success, which lets callers run their normal path without starting a program.
        platform::set_opener_for_tests([this](std::string_view target) -> Result<void> {
            // The target arrives as a view, so it is copied into a string that outlives the call.
            opened.emplace_back(target);
            return success();
        });
    }
    // An empty function removes the recorder while the opened vector still exists; the tests
    // outside this fixture depend on the recorder being gone.
    void TearDown() override { platform::set_opener_for_tests({}); }
    std::vector<std::string> opened;
};

TEST_F(OpenerTest, OpensOnlyHttpsAddresses) {
    const struct { const char* url; bool allowed; } cases[] = {
        {"https://", true}, {"https://example.com/a?b", true}, {"http://example.com", false},
        {"HTTPS://example.com", false}, {"", false}, {"https:/", false}, {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Without this, an address opened by an earlier row would make a later refusal look as if
        // it had opened something.
        opened.clear();
        auto r = platform::open_url(c.url);
        EXPECT_EQ(r.ok(), c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(r.error(), "endereço inválido");
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(OpenerTest, OpenLinkOpensTheKnownPagesByExactKey) {
    const struct { const char* key; std::string expected; } known[] = {
        {"beta", std::string(products::site_root) + "#/beta"},          {"conta", std::string(products::site_root) + "#/conta"},
        {"termos", std::string(products::site_root) + "#/termos"},      {"tutoriais", std::string(products::site_root) + "#/tutoriais"},
        {"privacidade", std::string(products::site_root) + "#/privacidade"}, {"instagram", std::string(products::instagram_url)},
    };
    for (const auto& c : known) {
        SCOPED_TRACE(c.key);
        opened.clear();
        auto r = zrt::testing::call("open_link", Json{{"which", c.key}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->is_null());
        // Comparing the whole vector also proves that the page was opened once and nothing else
        // was.
        EXPECT_EQ(opened, std::vector<std::string>{c.expected});
    }
    opened.clear();
    // "Beta" differs from a known key only in its capital, so a lookup that ignored case would
    // fail here.
    EXPECT_EQ(zrt::testing::rejection_of("open_link", Json{{"which", "Beta"}}), "link desconhecido");
    EXPECT_TRUE(opened.empty());
}

// An existing folder is passed on exactly as written, including a trailing slash or "..". Any
// other path gives way to its parent: root/clip.mp4 opens root, and so does root/gone.mp4, since
// only the parent has to exist.
TEST_F(OpenerTest, OpenFolderCommandsOpenTheFolderOrTheOneThatHoldsTheFile) {
    zrt::testing::TempDir dir;
    std::string root = dir.path().string();
    zrt::testing::write_text(dir / "clip.mp4", "x");
    std::filesystem::create_symlink(dir / "clip.mp4", dir / "link.mp4");
    std::filesystem::create_directory(dir / "sub");
    // In "/clip.mp4/" the trailing slash has to be dropped before taking the parent; otherwise the
    // parent would be clip.mp4 itself, which is not a folder.
    const struct { std::string path; std::string expected; } cases[] = {
        {root, root},
        {root + "/sub/", root + "/sub/"},
        {root + "/clip.mp4", root},
        {root + "/clip.mp4/", root},
        {root + "/link.mp4", root},
        {root + "/gone.mp4", root},
        {root + "/sub/..", root + "/sub/.."},
        {"/etc/passwd", "/etc"},
    };
    // Both commands go through one table, so a change in the behaviour of either must keep them
    // alike.
    for (const char* command : {"dm_open_folder", "ed_open_folder"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.path);
            opened.clear();
            auto r = zrt::testing::call(command, Json{{"path", c.path}});
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(opened, std::vector<std::string>{c.expected});
        }
    }
}

TEST_F(OpenerTest, OpenFolderCommandsHandTheOpenerOnlyAnAbsolutePathThatExists) {
    zrt::testing::TempDir dir;
    std::string root = dir.path().string();
    // Relative input is refused first, which also catches options and addresses because none
    // starts with a slash. Control characters come next, then existence. The last error names the
    // folder that was tried, not the input: "/does/not/exist" reports "/does/not".
    const struct { const char* what; std::string path; std::string error; } cases[] = {
        {"an option", "-x", "caminho inválido (precisa ser absoluto): -x"},
        {"a long option", "--help", "caminho inválido (precisa ser absoluto): --help"},
        {"a script address", "javascript:alert(1)", "caminho inválido (precisa ser absoluto): javascript:alert(1)"},
        {"a file address", "file:///etc/passwd", "caminho inválido (precisa ser absoluto): file:///etc/passwd"},
        {"a network share", "smb://host", "caminho inválido (precisa ser absoluto): smb://host"},
        {"relative", "clip.mp4", "caminho inválido (precisa ser absoluto): clip.mp4"},
        {"empty", "", "caminho inválido (precisa ser absoluto): "},
        {"a newline", root + "/a\nb", "caminho inválido: contém caractere de controle"},
        {"a newline in a folder", root + "\n", "caminho inválido: contém caractere de controle"},
        // The folder that would hold a missing file is missing too.
        {"missing", "/does/not/exist", "caminho não encontrado: /does/not"},
        {"a file taken as a folder", root + "/clip.mp4/..", "caminho não encontrado: " + root + "/clip.mp4"},
    };
    // The file must exist so that "clip.mp4/.." is refused because its parent is a plain file, not
    // because that parent is missing.
    zrt::testing::write_text(dir / "clip.mp4", "x");
    for (const auto& c : cases) {
        for (const char* command : {"dm_open_folder", "ed_open_folder"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            opened.clear();
            EXPECT_EQ(zrt::testing::rejection_of(command, Json{{"path", c.path}}), c.error);
            EXPECT_TRUE(opened.empty());
        }
    }
    // The link commands keep their own address rule.
    EXPECT_EQ(platform::open_url("javascript:alert(1)").error(), "endereço inválido");
    // The last loop pass left the record empty, so this covers the open_url call above as well.
    EXPECT_TRUE(opened.empty());
}

TEST(Opener, AnOpenerThatCannotStartIsReportedInPortuguese) {
    zrt::testing::TempDir dir;
    ScopedEnv path("PATH", dir.path().c_str());  // no xdg-open anywhere
    auto opened = platform::open_path(dir.path().string());
    // Stops here on success, because the next lines read the error.
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "não foi possível abrir: o xdg-open não foi encontrado (instale o pacote xdg-utils)");
    EXPECT_EQ(platform::open_url("https://example.com/").error(), opened.error());

    // Found but not runnable: the system's reason follows the Portuguese lead.
    zrt::testing::write_text(dir / "xdg-open", "#!/bin/sh\n");
    // Read permission alone lets the file be found on PATH but not executed.
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_read);
    EXPECT_THAT(platform::open_path(dir.path().string()).error(), ::testing::StartsWith("não foi possível abrir: "));
}

TEST(Opener, StartsTheDesktopOpenerWithoutAShell) {
    // A fake xdg-open on PATH records its arguments: the target arrives as one argument, unchanged.
    zrt::testing::TempDir dir;
    auto log = dir / "args.txt";
    // The script writes one line per argument, so a target split at its space would leave two
    // lines. It calls mv by full path because PATH will hold only the bin folder.
    zrt::testing::write_text(dir / "bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() + ".part'; done\n"
                                 "/bin/mv '" + log.string() + ".part' '" + log.string() + "'\n");  // whole, so the test never reads half a log
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    // A shell would split this at the space, end the command at the semicolon and run the
    // substitution.
    std::string tricky = "https://x.example/a b;$(touch /tmp/zrt-pwned)";
    ASSERT_TRUE(platform::open_url(tricky).ok());
    // The script may still be running when open_url returns, so the log is polled up to 200 times
    // at 10 ms, about two seconds. If it never appears, the comparison below fails.
    for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) usleep(10000);
    EXPECT_EQ(zrt::testing::read_text(log), tricky + "\n");
}

TEST(Opener, ARunningTestProgramLogsWhatItWouldOpenInstead) {
    zrt::testing::TempDir dir;
    auto log = dir / "opened.jsonl";
    ScopedEnv env("ZRT_TEST_OPENER_LOG", log.c_str());
    ScopedEnv path("PATH", (dir.path() / "no-bin").c_str());  // no opener could start from here
    // The newline checks the log format: JSON escapes it, so each target still takes one line.
    std::string tricky = "https://x.example/a b\n;$(touch /tmp/zrt-pwned)";
    ASSERT_TRUE(platform::open_url(tricky).ok());
    ASSERT_TRUE(platform::open_path(dir.path().string()).ok());
    // Entries are appended in call order, addresses and folders alike, each as a JSON string.
    EXPECT_EQ(zrt::testing::read_text(log), Json(tricky).dump() + "\n" + Json(dir.path().string()).dump() + "\n");
}
