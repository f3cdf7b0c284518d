#include "live/live.h"
#include "support/answers.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::live;
using zrt::testing::read_text;
using zrt::testing::write_text;

class RelayoConfigTest : public ::testing::Test {
protected:
    zrt::testing::TempDir home;
    zrt::testing::ScopedEnv home_env{"HOME", home.path().c_str()};
    zrt::testing::ScopedEnv data_env{"ZRT_DATA_DIR", "/somewhere/else"};
    std::filesystem::path config = home.path() / "Library/Application Support/Halvenor/Relayo/config.txt";
};

TEST_F(RelayoConfigTest, SavingTheDefaultsWritesEveryKeyInByteOrder) {
    EXPECT_EQ(read_relayo_config(), default_relayo_config());
    auto r = zrt::testing::call("set_config", Json{{"config", Json::object()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(read_text(config),
              "background=on\ncache_max_mb=0\ndisk_cache=on\ndisk_cache_gb=50\nmain_prefetch=on\n"
              "playback_f16=on\nram_reserve_gb=0\nworker_idle_min=5\nworkers=auto\n");
}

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
    EXPECT_FALSE(std::filesystem::exists(config.parent_path() / "config.tmp"));
}

TEST_F(RelayoConfigTest, RefusesBadWorkersAndBadRecordsWithoutTouchingTheFile) {
    write_text(config, "workers=2\n");
    for (const char* workers : {"5", "Auto", "", "12", "-1"}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(zrt::testing::rejection_of("set_config", Json{{"config", {{"workers", workers}}}}), "valor de workers inválido");
    }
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

TEST_F(RelayoConfigTest, FlushRaisesTheCounterAndKeepsEveryOtherEntry) {
    auto first = zrt::testing::call("flush_memory");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(read_text(config), "flush=1\n");
    write_text(config, "flush=41\nnote=50%\nworkers=2\n");
    ASSERT_TRUE(request_memory_flush().ok());
    EXPECT_EQ(read_text(config), "flush=42\nnote=50%25\nworkers=2\n");
}

TEST(MessageCodec, EscapesOnlyLineBreaksAndPercentInValues) {
    KvMap map{{"b", "50%\r\n"}, {"a", "x=y"}};
    auto text = encode_message(map);
    EXPECT_EQ(text, "a=x=y\nb=50%25%0D%0A\n");
    EXPECT_EQ(parse_message(text), map);
    EXPECT_EQ(parse_message(" k = v \nno-equals\nk2=a\r\n"), (KvMap{{" k ", " v "}, {"k2", "a\r"}}));
    EXPECT_EQ(encode_message({}), "");
}
