/*
 * Covers the job format and the file operations in this process, without an elevated program. The
 * format tests turn a job into JSON and back and feed the parser malformed text. The others build
 * small trees in a TempDir, pass a list of operations to ops::apply_file_ops and look at what is
 * left on disk. An operation with a source is a copy that goes through a temporary sibling before
 * taking its final name; one without a source is a removal. Destinations are checked for links
 * before the list starts, and the operations then run in order until one fails.
 */
#include "ops/internal.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::TempDir;
using zrt::testing::write_text;
namespace fs = std::filesystem;

TEST(Job, TextIsCompactWithKeysInOrder) {
    // One operation of each kind: a missing source is written as an explicit null, not left out.
    ops::Job job{{{"/a/src", "/b/dst"}, {std::nullopt, "/c/gone"}}, "/t/result.txt"};
    auto text = ops::job_text(job);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"ops":[{"src":"/a/src","dst":"/b/dst"},{"src":null,"dst":"/c/gone"}],"result_path":"/t/result.txt"})");
    // Reading the text back must give an equal job, since the two sides of an elevated run
    // exchange nothing else about the operations.
    auto back = ops::parse_job(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, job);

    // Writing is as strict as reading: a path that the parser would refuse never gets into a job
    // file.
    EXPECT_FALSE(ops::job_text(ops::Job{{{std::nullopt, "/bad\xff"}}, "/r"}).ok()) << "not UTF-8";
    EXPECT_FALSE(ops::job_text(ops::Job{{{"/s", "relative"}}, "/r"}).ok()) << "relative";
    // The length 4 keeps the NUL and the b. Without it the string would end at "/a", a perfectly
    // good absolute path, and the case would test nothing.
    EXPECT_FALSE(ops::job_text(ops::Job{{{std::nullopt, std::string("/a\0b", 4)}}, "/r"}).ok()) << "NUL";
}

TEST(Job, ParsingAcceptsAndRefuses) {
    // Repeated keys are refused only where they carry meaning: ops and result_path at the top, src
    // and dst inside an operation. Elsewhere they are ignored, even an "ops" repeated inside an
    // unknown key. In the case with src twice, the first value means a removal and the second a
    // copy, so picking either one would be a guess. Space after the value is accepted, other text
    // is not.
    const struct { const char* what; const char* text; bool ok; } cases[] = {
        {"keys in any order, others ignored", R"({"x":1,"result_path":"/r","ops":[{"dst":"/d","extra":[1],"src":"/s"}]} )", true},
        {"missing src is a removal", R"({"ops":[{"dst":"/d"}],"result_path":"/r"})", true},
        {"empty list", R"({"ops":[],"result_path":"/r"})", true},
        {"empty object", "{}", false},
        {"missing result_path", R"({"ops":[]})", false},
        {"missing dst", R"({"ops":[{"src":"/s"}],"result_path":"/r"})", false},
        {"src of the wrong type", R"({"ops":[{"src":1,"dst":"/d"}],"result_path":"/r"})", false},
        {"ops not an array", R"({"ops":{},"result_path":"/r"})", false},
        {"operation not an object", R"({"ops":["/d"],"result_path":"/r"})", false},
        {"result_path twice", R"({"ops":[],"result_path":"/r","result_path":"/q"})", false},
        {"ops twice", R"({"ops":[],"ops":[],"result_path":"/r"})", false},
        {"dst twice", R"({"ops":[{"dst":"/a","dst":"/b"}],"result_path":"/r"})", false},
        {"src twice", R"({"ops":[{"src":null,"src":"/s","dst":"/b"}],"result_path":"/r"})", false},
        {"other key twice is fine", R"({"ops":[{"dst":"/b","z":1,"z":2}],"result_path":"/r","y":{"ops":1,"ops":2}})", true},
        {"text after the value", R"({"ops":[],"result_path":"/r"} x)", false},
        {"not JSON", "ops", false},
        {"relative dst", R"({"ops":[{"src":"/s","dst":"Plug-ins/X.plugin"}],"result_path":"/r"})", false},
        {"relative removal", R"({"ops":[{"dst":"X.plugin"}],"result_path":"/r"})", false},
        {"relative src", R"({"ops":[{"src":"pkg/X","dst":"/d"}],"result_path":"/r"})", false},
        {"relative result_path", R"({"ops":[],"result_path":"r"})", false},
        {"empty dst", R"({"ops":[{"dst":""}],"result_path":"/r"})", false},
        {"NUL in dst", R"({"ops":[{"src":"/s","dst":"/Library/OFX/Plugins\u0000/x"}],"result_path":"/r"})", false},
        {"NUL in src", R"({"ops":[{"src":"/s\u0000x","dst":"/d"}],"result_path":"/r"})", false},
        {"NUL in result_path", R"({"ops":[],"result_path":"/r\u0000"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ops::parse_job(c.text).ok(), c.ok);
    }
    auto job = ops::parse_job(R"({"ops":[{"dst":"/d"}],"result_path":"/r"})");
    ASSERT_TRUE(job.ok());
    // A missing src comes back as no value at all, which is what marks the operation as a removal.
    EXPECT_EQ(job->ops.at(0).src, std::nullopt);
}

// Only the last extension is swapped, so the temporary name stays in the destination's own folder,
// where a rename can finish the copy. X.plugin and plain X share the name X.hvktmp.
TEST(FileOps, TemporarySiblingReplacesTheLastExtension) {
    EXPECT_EQ(ops::temp_sibling("/p/X.plugin"), "/p/X.hvktmp");
    EXPECT_EQ(ops::temp_sibling("/p/X.ofx.bundle"), "/p/X.ofx.hvktmp");
    EXPECT_EQ(ops::temp_sibling("/p/X"), "/p/X.hvktmp");
}

TEST(FileOps, CopyingAFolderReplacesTheOldOneWhole) {
    TempDir dir;
    write_text(dir / "src/X.plugin/Contents/new", "new");
    write_text(dir / "dst/X.plugin/Contents/old", "old");
    // Stands for what a broken-off run leaves at the temporary name. It must be cleared first, or
    // leftover would be carried into the new plugin.
    write_text(dir / "dst/X.hvktmp/leftover", "interrupted");
    auto r = ops::apply_file_ops({{(dir / "src/X.plugin").string(), (dir / "dst/X.plugin").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_text(dir / "dst/X.plugin/Contents/new"), "new");
    // The new folder takes the old one's place and is not merged into it, so files that exist only
    // in the old version disappear.
    EXPECT_FALSE(fs::exists(dir / "dst/X.plugin/Contents/old"));
    EXPECT_FALSE(fs::exists(dir / "dst/X.hvktmp"));
}

TEST(FileOps, CopyingAFileReplacesItByTheRenameAndKeepsItsMode) {
    TempDir dir;
    write_text(dir / "src/tool", "v2");
    fs::permissions(dir / "src/tool", fs::perms::owner_all);
    write_text(dir / "dst/tool", "v1");
    // witness shares its data with dst/tool. Writing into the existing file would change both
    // names, while a rename puts a new file under dst/tool and leaves witness at "v1".
    fs::create_hard_link(dir / "dst/tool", dir / "witness");
    auto r = ops::apply_file_ops({{(dir / "src/tool").string(), (dir / "dst/new/deeper/tool").string()},
                                  {(dir / "src/tool").string(), (dir / "dst/tool").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_text(dir / "dst/tool"), "v2");
    EXPECT_EQ(read_text(dir / "dst/new/deeper/tool"), "v2") << "missing parents are created";
    EXPECT_EQ(read_text(dir / "witness"), "v1") << "replaced by a rename, not written in place";
    // The source was given all owner rights. The execute bit is the one to look at, because a
    // newly written file would not normally have it.
    EXPECT_NE(fs::status(dir / "dst/tool").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(FileOps, RemovalsTakeOnlyTheBundleFoldersTheCatalogueMarks) {
    TempDir dir;
    auto plugins = dir / "OFX/Plugins";
    const struct { const char* bundle; bool goes; } cases[] = {
        {"Datamosh.ofx.bundle", true},
        {"ZyrnCamera.ofx.bundle", true},
        {"Stabilizer.ofx.bundle", false},
        {"Other.ofx.bundle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto binaries = plugins / c.bundle / "Contents/Linux-x86-64";
        write_text(binaries / "x.ofx", "x");
        // The operation names only the binaries folder. Contents is then empty and goes with it in
        // each case, while the bundle folder above it goes only if its name is marked.
        ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, binaries.string()}}).ok());
        EXPECT_FALSE(fs::exists(plugins / c.bundle / "Contents"));
        // Stabilizer.ofx.bundle and Other.ofx.bundle are just as empty as the other two, so being
        // empty is not enough for a bundle folder to be removed.
        EXPECT_EQ(fs::exists(plugins / c.bundle), !c.goes);
    }
}

TEST(FileOps, RemovalsCleanUpAtMostThreeEmptyKnownParents) {
    TempDir dir;
    auto plugins = dir / "AE/Plug-ins";
    write_text(plugins / "Halvenor/X.plugin/Contents/x", "x");
    write_text(plugins / "Halvenor/Y.plugin", "y");
    ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, (plugins / "Halvenor/X.plugin").string()}}).ok());
    EXPECT_TRUE(fs::exists(plugins / "Halvenor/Y.plugin")) << "a parent still in use stays";
    // With Y.plugin gone the Halvenor folder is empty and goes too. Plug-ins is then empty as well
    // but stays, because the clean-up stops at a name it does not know.
    ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, (plugins / "Halvenor/Y.plugin").string()}}).ok());
    EXPECT_FALSE(fs::exists(plugins / "Halvenor"));
    EXPECT_TRUE(fs::is_directory(plugins));

    // The target is gone already: the empty maker folder left behind still goes.
    fs::create_directories(plugins / "Halvenor");
    // Z.plugin never existed. Removing something absent counts as success, and the parents are
    // still tidied up.
    ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, (plugins / "Halvenor/Z.plugin").string()}}).ok());
    EXPECT_FALSE(fs::exists(plugins / "Halvenor"));

    // Four known names in a row: only three are taken.
    auto chain = dir / "Halvenor/Contents/Win64/Contents";
    fs::create_directories(chain);
    // Going up from gone, the inner Contents, Win64 and the outer Contents are removed, which
    // makes three. Halvenor is empty by then and has a known name, but the limit has been reached.
    ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, (chain / "gone").string()}}).ok());
    EXPECT_TRUE(fs::is_directory(dir / "Halvenor"));
    EXPECT_FALSE(fs::exists(dir / "Halvenor/Contents"));

    // A link to a folder goes as a link: nothing behind it is deleted.
    write_text(dir / "kept/file", "k");
    fs::create_directory_symlink(dir / "kept", dir / "link");
    ASSERT_TRUE(ops::apply_file_ops({{std::nullopt, (dir / "link").string()}}).ok());
    EXPECT_FALSE(fs::exists(dir / "link"));
    EXPECT_EQ(read_text(dir / "kept/file"), "k");
}

TEST(FileOps, TheFirstFailureStopsTheListAndEarlierOpsStay) {
    TempDir dir;
    write_text(dir / "a", "a");
    write_text(dir / "c", "c");
    auto missing = (dir / "missing").string();
    // The second operation has no source and fails, so the third is not tried although its source
    // exists. The first copy is not undone.
    auto r = ops::apply_file_ops({{(dir / "a").string(), (dir / "out/a").string()},
                                  {missing, (dir / "out/b").string()},
                                  {(dir / "c").string(), (dir / "out/c").string()}});
    ASSERT_FALSE(r.ok());
    // The failed copy is reported with its source and its temporary target, out/b.hvktmp, not with
    // the final name.
    EXPECT_EQ(r.error(), missing + " -> " + (dir / "out/b.hvktmp").string() + ": No such file or directory");
    EXPECT_TRUE(fs::exists(dir / "out/a"));
    EXPECT_FALSE(fs::exists(dir / "out/c"));

    // A plain file stands where a parent folder is needed. The failure comes while preparing the
    // parent, so the message names that parent alone and not the source and target.
    write_text(dir / "blocker", "file");
    auto blocked = ops::apply_file_ops({{(dir / "a").string(), (dir / "blocker/x").string()}});
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), (dir / "blocker").string() + ": Not a directory");
    // An empty list is a success, not an error.
    EXPECT_TRUE(ops::apply_file_ops({}).ok());
}

TEST(FileOps, CopiesKeepLinksThatStayInsideTheTree) {
    TempDir dir;
    auto src = dir / "pkg/X.ofx.bundle";
    write_text(src / "Versions/A/bin", "code");
    fs::create_directory_symlink("A", src / "Versions/Current");
    fs::create_directories(src / "Contents");
    // This link passes through the other one: from Contents it goes to Versions/Current, on to
    // Versions/A, and ends at the file bin. Both steps stay inside the bundle.
    fs::create_symlink("../Versions/Current/bin", src / "Contents/bin");
    auto dst = dir / "Plugins/X.ofx.bundle";
    auto r = ops::apply_file_ops({{src.string(), dst.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The link text must be copied exactly as it was. Being relative, it then points into the new
    // tree and no longer depends on the source.
    EXPECT_EQ(fs::read_symlink(dst / "Versions/Current"), "A") << "copied as a link, not as a second tree";
    EXPECT_EQ(fs::read_symlink(dst / "Contents/bin"), "../Versions/Current/bin");
    // Reading through both links in the copy shows that the chain still resolves at its new place.
    EXPECT_EQ(read_text(dst / "Contents/bin"), "code");
}

TEST(FileOps, CopiesNeverFollowALinkOutOfTheirSource) {
    // The package may point anywhere; the administrator's copy must not carry what it finds there.
    const struct { const char* what; const char* link; const char* target; } cases[] = {
        {"straight out", "Contents/s", "../../secret"},
        {"absolute", "Contents/s", "/etc/hostname"},
        {"out through a link inside", "Contents/s", "../Contents/up/../secret"},
        {"to nothing", "Contents/s", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_text(dir / "pkg/secret", "root's own");
        auto src = dir / "pkg/X.plugin";
        write_text(src / "Contents/bin", "code");
        // up leads back to X.plugin itself, which is still inside. It sets up the third case: from
        // Contents, "../Contents/up/../secret" reaches X.plugin through up, then pkg, and ends at
        // pkg/secret. Shortened as plain text, the same path would become "../Contents/secret" and
        // seem to stay inside, so links have to be resolved step by step.
        fs::create_directory_symlink("..", src / "Contents/up");
        fs::create_symlink(c.target, src / c.link);
        auto dst = dir / "Plugins/X.plugin";
        auto r = ops::apply_file_ops({{src.string(), dst.string()}});
        ASSERT_FALSE(r.ok());
        // The message gives the link relative to the copied folder and names s, not up. A link to
        // nothing gets the same message as one that leads outside.
        EXPECT_EQ(r.error(), src.string() + " -> " + ops::temp_sibling(dst).string() + ": o link " + c.link +
                                 " não aponta para dentro da pasta copiada");
        // One bad link fails the whole copy, so no partial plugin appears under the final name.
        EXPECT_FALSE(fs::exists(dst));
    }
}

TEST(FileOps, DestinationsBelowALinkAreRefusedBeforeAnythingIsApplied) {
    TempDir dir;
    write_text(dir / "src/X.plugin/bin", "new");
    write_text(dir / "elsewhere/victim", "keep");
    write_text(dir / "Plug-ins/Halvenor/Y.plugin", "y");
    fs::create_directory_symlink(dir / "elsewhere", dir / "Plug-ins/planted");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked-root");
    const auto src = (dir / "src/X.plugin").string();
    // refused is the destination that the error must name. In the last case that is the second
    // operation's path, while the first operation is a valid removal.
    const struct { const char* what; std::vector<ops::FileOp> ops; std::string refused; } cases[] = {
        {"a copy into a linked folder", {{src, (dir / "Plug-ins/planted/X.plugin").string()}},
         (dir / "Plug-ins/planted/X.plugin").string()},
        {"a copy below a linked folder", {{src, (dir / "linked-root/new/deeper/X.plugin").string()}},
         (dir / "linked-root/new/deeper/X.plugin").string()},
        {"a removal through a link", {{std::nullopt, (dir / "Plug-ins/planted/victim").string()}},
         (dir / "Plug-ins/planted/victim").string()},
        {"a later operation of the job",
         {{std::nullopt, (dir / "Plug-ins/Halvenor/Y.plugin").string()}, {src, (dir / "linked-root/X.plugin").string()}},
         (dir / "linked-root/X.plugin").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = ops::apply_file_ops(c.ops);
        ASSERT_FALSE(r.ok());
        // The error gives the full destination as it was requested, not the folder along the way
        // that is the link.
        EXPECT_EQ(r.error(), c.refused + ": caminho passa por um link");
        EXPECT_EQ(read_text(dir / "elsewhere/victim"), "keep");
        EXPECT_FALSE(fs::exists(dir / "elsewhere/X.plugin"));
        // The second case asks for new/deeper below the link. Creating missing parents before
        // checking the path would leave new in the folder behind the link.
        EXPECT_FALSE(fs::exists(dir / "elsewhere/new"));
        // In the last case the removal of Y.plugin stands first in the list. It survives only
        // because the destinations of the whole job are checked before the first operation runs.
        EXPECT_TRUE(fs::exists(dir / "Plug-ins/Halvenor/Y.plugin")) << "nothing of the job was applied";
    }

    // A link at the destination itself is replaced, never written through.
    fs::create_directory_symlink(dir / "elsewhere", dir / "Plug-ins/X.plugin");
    auto replaced = ops::apply_file_ops({{src, (dir / "Plug-ins/X.plugin").string()}});
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // The link has given way to a real folder. Had the copy gone through it, bin would have turned
    // up in elsewhere.
    EXPECT_FALSE(fs::is_symlink(dir / "Plug-ins/X.plugin"));
    EXPECT_EQ(read_text(dir / "Plug-ins/X.plugin/bin"), "new");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/bin"));
    EXPECT_EQ(read_text(dir / "elsewhere/victim"), "keep");
}
