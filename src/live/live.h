#pragma once

#include "base/json.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zrt::live {

namespace fs = std::filesystem;

// Relayo's performance settings, in the order of their JSON keys.
struct Config {
    std::string workers = "auto";
    std::uint64_t cache_max_mb = 0;
    bool background = true;
    std::uint32_t worker_idle_min = 5;
    std::uint32_t ram_reserve_gb = 0;
    bool playback_f16 = true;
    bool main_prefetch = true;
    bool disk_cache = true;
    std::uint32_t disk_cache_gb = 50;

    // The `config` argument of set_config: an object (missing keys take defaults) or an array
    // in field order. Fails with the reason that the argument error quotes.
    static Result<Config> from_arg(const Json& value);

    bool operator==(const Config&) const = default;
};

template <class J>
void to_json(J& j, const Config& c) {
    j = J{{"workers", c.workers},           {"cache_max_mb", c.cache_max_mb},   {"background", c.background},
          {"worker_idle_min", c.worker_idle_min}, {"ram_reserve_gb", c.ram_reserve_gb}, {"playback_f16", c.playback_f16},
          {"main_prefetch", c.main_prefetch}, {"disk_cache", c.disk_cache},     {"disk_cache_gb", c.disk_cache_gb}};
}

using KvMap = std::map<std::string, std::string>;

// `<home>/Library/Application Support/Halvenor/Relayo`, whatever ZRT_DATA_DIR says.
fs::path relayo_activity_dir();
fs::path relayo_config_path();

Config default_relayo_config();
Result<Config> parse_config_arg(const Json& value);

// Settings codec: `key=value` lines, both trimmed, later lines win; missing, unreadable or
// non-UTF-8 files read as empty.
KvMap read_kv_file(const fs::path& path);
std::string write_kv_text(const KvMap& map);
bool read_config_flag(const KvMap& map, const std::string& key, bool fallback);
Config read_relayo_config();

// Message codec: untrimmed `key=value` lines with %0A, %0D and %25 escapes in values.
KvMap parse_message(std::string_view text);
std::string encode_message(const KvMap& map);

// Merges the settings into config.txt (written whole through a new config.tmp.<random>).
// Fails with "valor de workers inválido", or when an existing config.txt cannot be read or is not
// UTF-8 (nothing written either way), or with the system's error text.
Result<void> save_relayo_config(Config config);

// Raises the `flush` counter of config.txt by one. Fails, writing nothing, when an existing
// config.txt cannot be read or is not UTF-8; otherwise with the system's error text.
Result<void> request_memory_flush();

// Creates and opens Relayo's logs folder. Fails with the opener's error text.
Result<void> open_relayo_logs();

// Command bodies.
Result<void> set_config(Config config);
Result<void> flush_memory();
Result<void> open_logs();

}  // namespace zrt::live
