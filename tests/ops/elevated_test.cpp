/*
 * Exercises privileged file jobs from both ends. Some tests write a job file by hand, start the
 * real program with --elevated-op under a time limit, and judge it by its exit code, the result
 * file and what changed on disk. Others call ops::run_elevated_job in this process, where
 * use_launcher can swap in a shell script that refuses, answers in the program's place or records
 * what it was given. The two ends meet in one job folder: the job file carries the operations and
 * the result path, and the text left at that path tells the caller whether the job succeeded.
 */
#include "ops/host_fixture.h"
#include "ops/internal.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace zrt;
using zrt::testing::read_text;
using zrt::testing::write_text;
namespace fs = std::filesystem;

namespace {

fs::path program() { return zrt::testing::binary_dir() / "zyrntools"; }

// The elevated side's exit code; a run that blocks is cut off (exit 124) rather than hanging the test.
int run_elevated_side(const std::vector<std::string>& args) {
    // The leading "30" is timeout's own limit in seconds. What follows it is the command to run,
    // so args land right after --elevated-op.
    std::vector<std::string> argv{"30", program().string(), "--elevated-op"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = platform::run_captured("/usr/bin/timeout", argv);
    EXPECT_TRUE(run.ok());
    // A failed start or a death by signal becomes -1, which no test expects, so neither can pass
    // for a real exit code.
    return run && run->status.exited ? run->status.code : -1;
}

// Lists direct children only, in no particular order, and throws if dir does not exist. The tests
// use it just to see whether a folder is empty.
std::vector<fs::path> entries_of(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

}  // namespace

using Elevated = zrt::testing::HostMachine;

// Codes checked here: 2 for no job path, 3 for a job file that cannot be taken, 4 for content that
// is not a usable job, 1 for a job that failed while being applied, 0 for success.
TEST_F(Elevated, TheElevatedSideAnswersWithItsExitCodes) {
    auto jobs = dir("jobs");
    fs::create_directories(jobs);
    // The folder has to be closed to other users, or every job in it would be refused before the
    // case under test is reached.
    fs::permissions(jobs, fs::perms::owner_all);
    write_text(jobs / "empty.json", "{}");
    write_text(dir("src.txt"), "content");
    // Writes name.json with name.result beside it as the result path, and returns the job's path
    // as the argument to pass. The result of job_text is dereferenced unchecked, so src and dst
    // must be absolute.
    auto job = [&](const std::string& name, const std::string& src, const std::string& dst) {
        write_text(jobs / (name + ".json"),
                   *ops::job_text(ops::Job{{{src, dst}}, (jobs / (name + ".result")).string()}));
        return (jobs / (name + ".json")).string();
    };

    EXPECT_EQ(run_elevated_side({}), 2);
    EXPECT_EQ(run_elevated_side({(jobs / "missing.json").string()}), 3);
    EXPECT_EQ(run_elevated_side({(jobs / "empty.json").string()}), 4);

    // Arguments after the job path do not matter, and the missing folder out is created on the way
    // to the copy.
    EXPECT_EQ(run_elevated_side({job("good", dir("src.txt").string(), dir("out/copy.txt").string()), "ignored"}), 0);
    EXPECT_EQ(read_text(jobs / "good.result"), "ok");
    EXPECT_EQ(read_text(dir("out/copy.txt")), "content");

    // Once a job has been accepted, its failure is reported twice: as exit code 1 and as the error
    // text in the result file. The text names the temporary sibling, out/x.hvktmp, because the
    // copy goes there before it gets its final name.
    EXPECT_EQ(run_elevated_side({job("bad", dir("nothing").string(), dir("out/x").string())}), 1);
    EXPECT_EQ(read_text(jobs / "bad.result"),
              dir("nothing").string() + " -> " + dir("out/x.hvktmp").string() + ": No such file or directory");
}

TEST_F(Elevated, TheElevatedSideTrustsOnlyTheCallersOwnPlainFiles) {
    auto jobs = dir("jobs");
    fs::create_directories(jobs);
    fs::permissions(jobs, fs::perms::owner_all);
    write_text(dir("src.txt"), "content");
    write_text(dir("precious"), "keep me");
    auto write_job = [&](const fs::path& job_path, const fs::path& result) {
        write_text(job_path, *ops::job_text(ops::Job{{{dir("src.txt").string(), dir("out/c").string()}}, result.string()}));
    };

    // A job file reached through a link.
    write_job(jobs / "real.json", jobs / "r1");
    // The link leads to a valid job in the same private folder, so the link itself is the only
    // ground for refusal.
    fs::create_symlink(jobs / "real.json", jobs / "link.json");
    EXPECT_EQ(run_elevated_side({(jobs / "link.json").string()}), 3);

    // A result path that is a link to someone else's file: nothing is applied, nothing written.
    fs::create_symlink(dir("precious"), jobs / "r2");
    // The job file is in order this time, so the answer is 4 and not 3: the result path is judged
    // after the job has been read, yet before any operation runs.
    write_job(jobs / "j2.json", jobs / "r2");
    EXPECT_EQ(run_elevated_side({(jobs / "j2.json").string()}), 4);
    EXPECT_EQ(read_text(dir("precious")), "keep me");
    EXPECT_FALSE(fs::exists(dir("out/c")));

    // A result folder open to everyone.
    fs::create_directories(dir("open"));
    // r3 does not exist yet. The mode of the folder that would hold it is enough to refuse the
    // job.
    fs::permissions(dir("open"), fs::perms::all);
    write_job(jobs / "j3.json", dir("open/r3"));
    EXPECT_EQ(run_elevated_side({(jobs / "j3.json").string()}), 4);

    // Files of another user than the one pkexec names.
    write_job(jobs / "j4.json", jobs / "r4");
    // Any uid other than the real owner's will do. The job was written by the current user, so it
    // no longer belongs to the caller that the variable names.
    zrt::testing::ScopedEnv caller("PKEXEC_UID", std::to_string(::getuid() + 4242).c_str());
    EXPECT_EQ(run_elevated_side({(jobs / "j4.json").string()}), 3);
    EXPECT_FALSE(fs::exists(dir("out/c")));
}

TEST_F(Elevated, AJobFileThatIsNotAPlainFileOrNestsTooDeeplyIsRefusedAtOnce) {
    auto jobs = dir("jobs");
    fs::create_directories(jobs);
    fs::permissions(jobs, fs::perms::owner_all);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The program has to notice the file type without waiting.
    ASSERT_EQ(::mkfifo((jobs / "fifo.json").c_str(), 0600), 0);
    // A null device of the caller's own: read, it would give an empty job (exit 4), not a refusal.
    bool device = ::mknod((jobs / "device.json").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    // 60,000 levels inside an otherwise good job: refused while parsing, before anything is applied.
    write_text(dir("src.txt"), "content");
    // The closing brace is cut off so that one more key can be appended. Extra keys are normally
    // ignored, so the depth of "x" is what makes this job unacceptable.
    std::string good = *ops::job_text(ops::Job{{{dir("src.txt").string(), dir("out/c").string()}}, (jobs / "r").string()});
    write_text(jobs / "deep.json", good.substr(0, good.size() - 1) + R"(, "x": )" + std::string(60000, '[') +
                                       std::string(60000, ']') + "}");
    const struct {
        const char* what;
        std::string job;
        int code;
    } cases[] = {
        {"a FIFO", (jobs / "fifo.json").string(), 3},
        {"a device", (jobs / "device.json").string(), 3},
        {"nested 60,000 levels deep", (jobs / "deep.json").string(), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Creating a device node takes a privilege the test run may lack. Only this case is
        // skipped then; the other two still count.
        if (!device && c.job.ends_with("device.json")) continue;
        // Under a deadline: a side that waited on the FIFO or read the device forever would hang the test.
        auto run = platform::run_captured("timeout", {"-s", "KILL", "20", program().string(), "--elevated-op", c.job});
        ASSERT_TRUE(run.ok());
        // A parser that recursed once per level could exhaust its stack on the deep job. That
        // would show up here as a signal and not as exit code 4.
        EXPECT_TRUE(run->status.exited) << "ended by signal " << run->status.signal;
        EXPECT_EQ(run->status.code, c.code);
    }
    EXPECT_FALSE(fs::exists(dir("out/c")));
    EXPECT_FALSE(fs::exists(jobs / "r"));
}

TEST_F(Elevated, AJobRunsThroughTheElevatorInAPrivateFolderThatIsRemoved) {
    write_text(dir("pkg/X.plugin/Contents/bin"), "plugin");
    auto dst = root("Applications/AE/Plug-ins/Halvenor/X.plugin");
    auto r = ops::run_elevated_job({{dir("pkg/X.plugin").string(), dst.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_text(dst / "Contents/bin"), "plugin");
    // tmp() is where the job folder is created, so an empty listing means the job file and the
    // result file are gone as well.
    EXPECT_TRUE(entries_of(tmp()).empty()) << "the job folder is removed";

    // The removal comes first and succeeds, then the copy fails on its missing source. Nothing is
    // rolled back, so the plugin installed above is gone afterwards.
    auto failed = ops::run_elevated_job({{std::nullopt, dst.string()}, {dir("nothing").string(), dst.string()}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(),
              dir("nothing").string() + " -> " + ops::temp_sibling(dst).string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(dst)) << "the first operation stays applied";
}

TEST_F(Elevated, AnEmptyJobNeedsNoPromptAndNoFolder) {
    // The script leaves a marker next to itself when started, so the missing never.ran proves that
    // no launcher ran. Its exit code 126 would also have turned the job into a failure.
    use_launcher(script("never", "touch \"$0.ran\"; exit 126"));
    EXPECT_TRUE(ops::run_elevated_job({}).ok());
    EXPECT_FALSE(fs::exists(dir("never.ran")));
    EXPECT_TRUE(entries_of(tmp()).empty());
}

TEST_F(Elevated, ARefusedPromptAppliesNothing) {
    write_text(dir("victim"), "v");
    // Both launcher exit codes must lead to the same message, with the victim untouched and the
    // job folder removed.
    for (int status : {126, 127}) {
        SCOPED_TRACE(status);
        use_launcher(script("pkexec", "exit " + std::to_string(status)));
        auto r = ops::run_elevated_job({{std::nullopt, dir("victim").string()}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "permissão de administrador negada ou cancelada");
        EXPECT_TRUE(fs::exists(dir("victim")));
        EXPECT_TRUE(entries_of(tmp()).empty());
    }
    // A launcher that cannot be started is a failure too. Only the failure is checked here, not
    // its wording.
    use_launcher(dir("no-such-launcher"));
    EXPECT_FALSE(ops::run_elevated_job({{std::nullopt, dir("victim").string()}}).ok());
}

// The launcher receives the program, --elevated-op and the job path, so "$3" is the job file and
// its folder is where result.txt is expected. Only "ok", with a line break allowed after it, means
// success. Other readable text becomes the error unchanged, even when the launcher exits with 0,
// while a missing or undecodable result gets a fixed message.
TEST_F(Elevated, TheResultFileDecides) {
    // The launcher stands in for the whole elevated run and leaves its own result text.
    const struct { const char* what; const char* body; const char* error; } cases[] = {
        {"ok with a line break", "printf 'ok\\n' > \"$(dirname \"$3\")/result.txt\"", nullptr},
        {"other letter case", "printf 'OK' > \"$(dirname \"$3\")/result.txt\"", "OK"},
        {"error text untrimmed", "printf ' falhou \\n' > \"$(dirname \"$3\")/result.txt\"", " falhou \n"},
        {"no result", "exit 1", "o processo elevado não respondeu"},
        {"not UTF-8", "printf '\\377' > \"$(dirname \"$3\")/result.txt\"", "o processo elevado não respondeu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use_launcher(script("launcher", c.body));
        auto r = ops::run_elevated_job({{std::nullopt, dir("x").string()}});
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        } else {
            EXPECT_TRUE(r.ok()) << r.error();
        }
    }
}

TEST_F(Elevated, JobsOfOneProcessNeverOverlap) {
    // Each run notes its folder's mode and whether another run was inside at the same time.
    use_launcher(script("launcher",
                        "d=$(dirname \"$3\"); stat -c %a \"$d\" >> \"$0.modes\"; echo \"$d\" >> \"$0.folders\"\n"
                        "mkdir \"$0.inside\" || echo overlap >> \"$0.log\"\n"
                        "sleep 0.2; rmdir \"$0.inside\"; printf ok > \"$d/result.txt\""));
    // mkdir fails if the folder already exists, so a second run entering before the first has left
    // writes to the log. The 0.2 second sleep keeps each run inside long enough for an overlap to
    // show.
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] { EXPECT_TRUE(ops::run_elevated_job({{std::nullopt, dir("x").string()}}).ok()); });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(fs::exists(dir("launcher.log")));
    EXPECT_EQ(read_text(dir("launcher.modes")), "700\n700\n700\n");
    auto folders = read_text(dir("launcher.folders"));
    auto first = folders.substr(0, folders.find('\n'));
    // The search starts just past the first folder's name, at its line break, so it cannot find
    // that first entry itself. With "A\nB\nC\n" it looks for "A\n" from index 1 on.
    EXPECT_EQ(folders.find(first + "\n", first.size()), std::string::npos) << "a folder is never reused";
}

TEST_F(Elevated, AJobFileOthersCouldHaveWrittenIsRefusedWithNothingApplied) {
    write_text(dir("src.txt"), "content");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Each case builds a job folder and gives the path the elevated side is handed.
    const struct { const char* what; std::function<fs::path(const fs::path& jobs)> prepare; } cases[] = {
        {"group-writable file", [](const fs::path& jobs) { fs::permissions(jobs / "job.json", fs::perms(0620)); return jobs / "job.json"; }},
        {"world-writable file", [](const fs::path& jobs) { fs::permissions(jobs / "job.json", fs::perms(0602)); return jobs / "job.json"; }},
        {"hard-linked file", [](const fs::path& jobs) { fs::create_hard_link(jobs / "job.json", jobs / "second"); return jobs / "job.json"; }},
        {"group-writable folder", [](const fs::path& jobs) { fs::permissions(jobs, fs::perms(0770)); return jobs / "job.json"; }},
        {"world-writable sticky folder", [](const fs::path& jobs) { fs::permissions(jobs, fs::perms(01777)); return jobs / "job.json"; }},
        {"folder of another user", [&](const fs::path& jobs) {
             // Giving a folder to another user takes the privilege to change owners, so this case
             // counts on the tests running with it.
             EXPECT_EQ(::chown(jobs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             return jobs / "job.json";
         }},
        {"linked parent folder", [](const fs::path& jobs) {
             // The link sits beside the real folder, and the job is reached as
             // holder/via-link/job.json. The file and its real folder are both in order; only the
             // route to them is not.
             fs::create_directory_symlink(jobs, jobs.parent_path() / "via-link");
             return jobs.parent_path() / "via-link/job.json";
         }},
        {"linked folder higher up", [](const fs::path& jobs) {
             fs::create_directory_symlink(jobs.parent_path(), jobs.parent_path().parent_path() / "up-link");
             return jobs.parent_path().parent_path() / "up-link" / jobs.parent_path().filename() / jobs.filename() / "job.json";
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra holder level leaves room for links beside and above the job folder. Numbering
        // the cases keeps their leftovers apart.
        auto jobs = dir("case" + std::to_string(++n) + "/holder/jobs");
        fs::create_directories(jobs);
        fs::permissions(jobs, fs::perms::owner_all);
        auto target = dir("out/c" + std::to_string(n));
        write_text(jobs / "job.json", *ops::job_text(ops::Job{{{dir("src.txt").string(), target.string()}}, (jobs / "r").string()}));
        // Sets the mode explicitly so that the umask has no say. A permission case then differs
        // from an acceptable job only by what prepare changes.
        fs::permissions(jobs / "job.json", fs::perms(0600));
        auto job = c.prepare(jobs);
        EXPECT_EQ(run_elevated_side({job.string()}), 3);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(jobs / "r"));
    }
}

TEST_F(Elevated, AJobWithARelativeOrCutPathIsNotAJob) {
    auto jobs = dir("jobs");
    fs::create_directories(jobs);
    fs::permissions(jobs, fs::perms::owner_all);
    write_text(dir("src.txt"), "content");
    const std::string src = dir("src.txt").string();
    const struct { const char* what; std::string ops; } cases[] = {
        {"relative dst", R"([{"src":")" + src + R"(","dst":"out/c"}])"},
        {"NUL in dst", R"([{"src":")" + src + R"(","dst":")" + dir("out").string() + R"(\u0000/../c"}])"},
        {"NUL in a removal", R"([{"dst":")" + dir("src.txt").string() + R"(\u0000"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(jobs / "job.json", R"({"ops":)" + c.ops + R"(,"result_path":")" + (jobs / "r").string() + R"("})");
        fs::permissions(jobs / "job.json", fs::perms(0600));
        EXPECT_EQ(run_elevated_side({(jobs / "job.json").string()}), 4);
        EXPECT_FALSE(fs::exists(jobs / "r"));
        // out is what the second dst would shrink to if it were cut at the NUL, and src.txt is
        // what the removal would then delete.
        EXPECT_FALSE(fs::exists(dir("out")));
        EXPECT_TRUE(fs::exists(dir("src.txt")));
    }
}

TEST_F(Elevated, TheJobFileIsPrivateWhateverTheUmask) {
    write_text(dir("src.txt"), "content");
    // Notes the job file's mode, then hands over to the real command with exec, so the job is
    // carried out as usual.
    use_launcher(script("launcher", "stat -c %a \"$3\" >> \"$0.modes\"; exec \"$@\""));
    // A file created with the usual 0666 would end up as 664, 600 and 666 under these masks, so
    // only the middle one would hide a missing explicit mode.
    for (mode_t mask : {mode_t(002), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        mode_t old = ::umask(mask);
        auto r = ops::run_elevated_job({{dir("src.txt").string(), dir("out/copy.txt").string()}});
        ::umask(old);
        // Checked only after the old umask is back. The mask belongs to the whole process, and a
        // fatal failure before that point would leave it changed for later tests.
        ASSERT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(read_text(dir("launcher.modes")), "600\n600\n600\n");
    EXPECT_EQ(read_text(dir("out/copy.txt")), "content");
}
