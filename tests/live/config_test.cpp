/*
 * Checks how Relayo's config.txt is read, merged, saved and refused, through direct calls and the
 * commands `set_config` and `flush_memory`. HOME points at a temporary folder, so the code under
 * test and the assertions meet at one path. Reading is lenient, a save caps or refuses values, and
 * a flush raises a counter. Both writers read the file first and write nothing when an existing
 * one cannot be read. The last test covers the message codec, which escapes values and does not
 * trim them.
 */
#include "live/live.h"
#include "support/answers.h"
#include "support/fifo_deadline.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::read_text;
using zrt::testing::write_text;

namespace fs = std::filesystem;

class RelayoConfigTest : public ::testing::Test {
protected:
    // The call's answer, within a deadline (config.txt may be a FIFO). The call must not be answered
    // on the thread that delivered it: that is the window's main thread.
    Result<Json> call_with_deadline(std::string_view name, const Json& args) {
        struct Answered {
            Result<Json> result = Json();
            bool on_caller = false;
        };
        auto answered = zrt::testing::unblocking_fifo(config, [&] {
            // The callback holds `promise` and `caller` by reference, so the lambda has to wait in
            // get() for the answer. The threads are compared inside the callback, where
            // this_thread is the answering one.
            std::promise<Answered> promise;
            auto caller = std::this_thread::get_id();
            main::handle_call(name, args, [&](Result<Json> r) { promise.set_value({std::move(r), std::this_thread::get_id() == caller}); });
            return promise.get_future().get();
        });
        EXPECT_FALSE(answered.on_caller) << name << " ran on the thread that delivered the call";
        return answered.result;
    }

    // Sorted because directory_iterator gives no fixed order; a leftover temporary file shows up
    // as an extra name.
    std::vector<std::string> names_in_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(config.parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first because `home_env` and `config` take their paths from it.
    zrt::testing::TempDir home;
    zrt::testing::ScopedEnv home_env{"HOME", home.path().c_str()};
    // Shows that config.txt is not looked for under ZRT_DATA_DIR.
    zrt::testing::ScopedEnv data_env{"ZRT_DATA_DIR", "/somewhere/else"};
    fs::path config = home.path() / "Library/Application Support/Halvenor/Relayo/config.txt";
};

// With no file, reading gives the defaults, and an empty record stands for them too. '_' sorts
// before 's', so `worker_idle_min` comes before `workers`.
TEST_F(RelayoConfigTest, SavingTheDefaultsWritesEveryKeyInByteOrder) {
    EXPECT_EQ(read_relayo_config(), default_relayo_config());
    auto r = zrt::testing::call("set_config", Json{{"config", Json::object()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(read_text(config),
              "background=on\ncache_max_mb=0\ndisk_cache=on\ndisk_cache_gb=50\nmain_prefetch=on\n"
              "playback_f16=on\nram_reserve_gb=0\nworker_idle_min=5\nworkers=auto\n");
}

// Nothing is refused here: the line without '=' is skipped, "+12" reads as 12, and "-3" and "abc"
// leave the defaults 5 and 0. "OFF" counts as off, so case does not matter.
TEST_F(RelayoConfigTest, ReadsTrimmedValuesFlagsAndNumbersLeniently) {
    write_text(config, "  workers =  2 \r\nbackground=OFF\nplayback_f16=false\ndisk_cache_gb=9999\ncache_max_mb=+12\n"
                       "worker_idle_min=-3\nram_reserve_gb=abc\nnoise line\nworkers=3\n");
    auto c = read_relayo_config();
    EXPECT_EQ(c.workers, "3") << "a later line wins";
    EXPECT_FALSE(c.background);
    EXPECT_TRUE(c.playback_f16) << "only 'off' turns a flag off";
    EXPECT_EQ(c.disk_cache_gb, 9999u) << "no limit on reading";
    EXPECT_EQ(c.cache_max_mb, 12u);
    EXPECT_EQ(c.worker_idle_min, 5u);
    EXPECT_EQ(c.ram_reserve_gb, 0u);
}

// The caps apply on saving: 9999 becomes 4096, 1u << 20 (1048576) becomes 65536, 1000 becomes 240
// and 65 becomes 64. " 3 " is trimmed and accepted. Keys that are not settings, here x and flush,
// survive the merge.
TEST_F(RelayoConfigTest, SavingMergesLimitsAndKeepsForeignKeys) {
    write_text(config, "x=1\nflush=41\nworkers=4\n");
    Config c;
    c.workers = " 3 ";
    c.disk_cache_gb = 9999;
    c.cache_max_mb = 1u << 20;
    c.worker_idle_min = 1000;
    c.ram_reserve_gb = 65;
    c.disk_cache = false;
    ASSERT_TRUE(save_relayo_config(c).ok());
    auto map = read_kv_file(config);
    EXPECT_EQ(map["x"], "1");
    EXPECT_EQ(map["flush"], "41");
    EXPECT_EQ(map["workers"], "3");
    EXPECT_EQ(map["disk_cache_gb"], "4096");
    EXPECT_EQ(map["cache_max_mb"], "65536");
    EXPECT_EQ(map["worker_idle_min"], "240");
    EXPECT_EQ(map["ram_reserve_gb"], "64");
    EXPECT_EQ(map["disk_cache"], "off");
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"config.txt"}) << "no temporary file stays";
}

TEST_F(RelayoConfigTest, RefusesBadWorkersAndBadRecordsWithoutTouchingTheFile) {
    write_text(config, "workers=2\n");
    for (const char* workers : {"5", "Auto", "", "12", "-1"}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(zrt::testing::rejection_of("set_config", Json{{"config", {{"workers", workers}}}}), "valor de workers inválido");
    }
    // These fail while the record is decoded, hence the other message. 4294967296 is 2^32, one
    // more than 32 unsigned bits hold; the ten-element array is longer than the nine fields and
    // has numbers where text and flags belong.
    const char* bad_records[] = {
        R"({"config": {"cache_max_mb": 1.5}})", R"({"config": {"worker_idle_min": -1}})",
        R"({"config": {"worker_idle_min": 4294967296}})", R"({"config": {"background": "on"}})",
        R"({"config": [1,2,3,4,5,6,7,8,9,10]})", R"({"config": "auto"})", R"({"config": null})", R"({})",
    };
    for (const char* args : bad_records) {
        SCOPED_TRACE(args);
        EXPECT_THAT(zrt::testing::rejection_of("set_config", Json::parse(args)),
                    ::testing::StartsWith("invalid args `config` for command `set_config`: "));
    }
    EXPECT_EQ(read_text(config), "workers=2\n");
}

// An array fills the fields by position, in the order of the dump below, and a short one leaves
// the rest at their defaults: three elements set workers, cache_max_mb and background, and
// disk_cache_gb stays 50. Saving a partial record therefore resets the fields it leaves out.
TEST_F(RelayoConfigTest, TakesTheArrayFormAndDefaultsForMissingFields) {
    auto from_object = parse_config_arg(Json{{"workers", "2"}});
    ASSERT_TRUE(from_object.ok());
    Config expected;
    expected.workers = "2";
    EXPECT_EQ(*from_object, expected) << "missing keys take defaults, not the current values";
    auto from_array = parse_config_arg(Json::parse(R"(["1", 100, false])"));
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(from_array->workers, "1");
    EXPECT_EQ(from_array->cache_max_mb, 100u);
    EXPECT_FALSE(from_array->background);
    EXPECT_EQ(from_array->disk_cache_gb, 50u);
    EXPECT_EQ(Json(*from_array).dump(),
              R"({"workers":"1","cache_max_mb":100,"background":false,"worker_idle_min":5,"ram_reserve_gb":0,)"
              R"("playback_f16":true,"main_prefetch":true,"disk_cache":true,"disk_cache_gb":50})");
}

// A missing file counts as flush=0, and the new file holds the counter alone, without the
// defaults. Values go back unescaped: "50%" must not become "50%25", as encode_message would write
// it.
TEST_F(RelayoConfigTest, FlushRaisesTheCounterAndKeepsEveryOtherEntry) {
    auto first = zrt::testing::call("flush_memory");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(read_text(config), "flush=1\n");
    write_text(config, "flush=41\nnote=50%\nworkers=2\n");
    ASSERT_TRUE(request_memory_flush().ok());
    EXPECT_EQ(read_text(config), "flush=42\nnote=50%\nworkers=2\n") << "only the counter changes";
}

// A file edited by hand on another system: the flush keeps every setting as the settings reader
// reads it, so "off\r" stays off instead of turning into "off%0D" (which reads as on).
TEST_F(RelayoConfigTest, AFlushKeepsTheSettingsOfACrlfFile) {
    write_text(config, "background=off\r\nflush=-2\r\ndisk_cache = OFF \r\nworkers=1\r\n");
    ASSERT_TRUE(request_memory_flush().ok());
    // The counter is signed, so -2 goes up to -1. Entries come back trimmed and sorted, but OFF
    // keeps its case because the text is kept, not a decoded flag.
    EXPECT_EQ(read_text(config), "background=off\ndisk_cache=OFF\nflush=-1\nworkers=1\n");
    auto c = read_relayo_config();
    EXPECT_FALSE(c.background);
    EXPECT_FALSE(c.disk_cache);
    EXPECT_EQ(c.workers, "1");
}

TEST_F(RelayoConfigTest, AConfigThatCannotBeReadIsAnErrorAndNothingIsWritten) {
    const std::string kept = "flush=41\nnote=caf\xe9\nworkers=3\n";  // Latin-1, not UTF-8
    const struct {
        const char* what;
        const char* command;
        Json args;
        bool fifo;
        const char* error;
    } cases[] = {
        {"set_config, not UTF-8", "set_config", {{"config", {{"workers", "2"}}}}, false,
         "config.txt não está em UTF-8; nada foi gravado"},
        {"flush_memory, not UTF-8", "flush_memory", Json::object(), false, "config.txt não está em UTF-8; nada foi gravado"},
        {"set_config, a FIFO", "set_config", {{"config", {{"workers", "2"}}}}, true,
         "não foi possível ler config.txt (não é um arquivo comum); nada foi gravado"},
        {"flush_memory, a FIFO", "flush_memory", Json::object(), true,
         "não foi possível ler config.txt (não é um arquivo comum); nada foi gravado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a FIFO, and opening one for writing without a reader
        // blocks. mkfifo makes no parent folders, so the plain-file cases have to run first to put
        // the folder in place.
        fs::remove(config);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
        else
            write_text(config, kept);
        auto answered = call_with_deadline(c.command, c.args);
        ASSERT_FALSE(answered.ok());
        EXPECT_EQ(answered.error(), c.error);
        EXPECT_EQ(names_in_folder(), std::vector<std::string>{"config.txt"});
        if (c.fifo)
            EXPECT_TRUE(fs::is_fifo(config));
        else
            EXPECT_EQ(read_text(config), kept);
    }
}

// Root reads a file of mode 000, so this runs the two writers as the unprivileged user `nobody`
// in a child process, against a config.txt of root's that nobody may not read but whose folder
// nobody may write.
TEST_F(RelayoConfigTest, AConfigTheUserMayNotReadIsAnErrorAndNothingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string kept = "flush=41\nworkers=3\nx=1\n";
    write_text(config, kept);
    fs::permissions(config, fs::perms::none);
    // Another user needs search permission on the folders above the file, so this walks up from
    // the config folder to `home` itself, giving each 0755. Opening the config folder to 0777 has
    // to come afterwards, because the loop would undo it.
    for (fs::path p = config.parent_path(); p != home.path().parent_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(config.parent_path(), fs::perms::all);

    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe and leaves with _exit, so neither the fixture's
    // destructors nor the rest of the test run twice. A failed assertion in here would not reach
    // the parent.
    if (child == 0) {
        ::close(answers[0]);
        constexpr uid_t nobody = 65534;
        // Groups and gid go first: after setuid the process has no right left to change them. Exit
        // code 2 tells the parent that this step failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        std::string out = "set_config: ";
        auto saved = save_relayo_config(Config{});
        out += saved ? "ok" : saved.error();
        auto flushed = request_memory_flush();
        out += "\nflush_memory: " + (flushed ? std::string("ok") : flushed.error());
        (void)!::write(answers[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(answers[1]);
    std::string out;
    char buffer[512];
    // read returns 0 once every write end is closed, which is why the parent closes its own first.
    // Draining the pipe before waitpid also keeps a child with much output from blocking.
    for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    ::close(answers[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";

    EXPECT_EQ(out, "set_config: não foi possível ler config.txt (Permission denied); nada foi gravado\n"
                   "flush_memory: não foi possível ler config.txt (Permission denied); nada foi gravado");
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"config.txt"});
    EXPECT_EQ(fs::status(config).permissions(), fs::perms::none);
    EXPECT_EQ(read_text(config), kept);
}

// Opening the fixed name config.tmp for writing would follow the link and overwrite `victim`. The
// writers must leave the link alone and still update config.txt as a regular file, without leaving
// another name behind.
TEST_F(RelayoConfigTest, APlantedTemporaryLinkIsNeverWrittenThrough) {
    write_text(config, "flush=41\nworkers=3\n");
    write_text(home / "victim", "keep me");
    fs::create_symlink(home / "victim", config.parent_path() / "config.tmp");
    for (const char* command : {"set_config", "flush_memory"}) {
        SCOPED_TRACE(command);
        auto answered = call_with_deadline(command, std::string(command) == "set_config"
                                                        ? Json{{"config", {{"workers", "2"}}}}
                                                        : Json::object());
        ASSERT_TRUE(answered.ok()) << answered.error();
        EXPECT_EQ(read_text(home / "victim"), "keep me");
        EXPECT_FALSE(fs::is_symlink(config));
        EXPECT_TRUE(fs::is_symlink(config.parent_path() / "config.tmp"));
        EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"config.tmp", "config.txt"}));
    }
    auto map = read_kv_file(config);
    EXPECT_EQ(map["workers"], "2");
    EXPECT_EQ(map["flush"], "42");
}

// A line is split at its first '=', so "x=y" needs no escape, while '%' needs one to be told from
// an escape. Parsing skips lines without '=' and trims nothing: " k " and a raw "\r" stay as they
// are.
TEST(MessageCodec, EscapesOnlyLineBreaksAndPercentInValues) {
    KvMap map{{"b", "50%\r\n"}, {"a", "x=y"}};
    auto text = encode_message(map);
    EXPECT_EQ(text, "a=x=y\nb=50%25%0D%0A\n");
    EXPECT_EQ(parse_message(text), map);
    EXPECT_EQ(parse_message(" k = v \nno-equals\nk2=a\r\n"), (KvMap{{" k ", " v "}, {"k2", "a\r"}}));
    EXPECT_EQ(encode_message({}), "");
}
