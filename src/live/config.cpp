/*
 * Moves settings between a Json argument, the Config struct and the key=value text of config.txt.
 * Json input is strict and stops at the first wrong field, while numbers in config.txt that cannot
 * be read fall back to defaults. Both writers take one mutex, parse the text already there, change
 * their own keys and write everything back, so keys they do not know survive. A second codec, for
 * messages, escapes line breaks and percent signs in values, where the settings codec trims and
 * escapes nothing.
 */
#include "live/live.h"

#include "live/internal.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/paths.h"

#include <charconv>
#include <limits>
#include <mutex>

namespace zrt::live {

namespace {

// The position of a name is the index set_field switches on and its place in the array form, so
// adding or moving one also means changing set_field and the length quoted in parse_config_arg's
// error text.
constexpr const char* field_names[] = {"workers",        "cache_max_mb", "background",   "worker_idle_min", "ram_reserve_gb",
                                       "playback_f16",   "main_prefetch", "disk_cache",  "disk_cache_gb"};

std::string describe(const Json& v) {
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    if (v.is_number_integer() && !v.is_number_unsigned()) return "integer `" + v.dump() + "`";
    if (v.is_number_unsigned()) return "integer `" + v.dump() + "`";
    if (v.is_string()) return "string " + v.dump();
    if (v.is_boolean()) return "boolean `" + v.dump() + "`";
    return v.type_name();
}

template <class T>
Result<void> set_unsigned(const Json& v, T& out, const char* field) {
    if (!v.is_number_unsigned())
        return fail("invalid type: " + describe(v) + ", expected an unsigned integer for field `" + field + "`");
    auto n = v.get<std::uint64_t>();
    // Compared at 64 bits, before narrowing: for a 32-bit T, 4294967296 would otherwise be cast to
    // 0 and accepted.
    if (n > std::numeric_limits<T>::max())
        return fail("invalid value: integer `" + v.dump() + "`, out of range for field `" + field + "`");
    out = static_cast<T>(n);
    return success();
}

// `index` must lie inside field_names, since the name is read before the switch. A refused value
// leaves `c` as it was, because assignment comes after the type check.
Result<void> set_field(Config& c, size_t index, const Json& v) {
    const char* field = field_names[index];
    auto expect_bool = [&](bool& out) -> Result<void> {
        if (!v.is_boolean()) return fail("invalid type: " + describe(v) + ", expected a boolean for field `" + field + "`");
        out = v.get<bool>();
        return success();
    };
    switch (index) {
    case 0:
        if (!v.is_string()) return fail("invalid type: " + describe(v) + ", expected a string for field `workers`");
        c.workers = v.get<std::string>();
        return success();
    case 1: return set_unsigned(v, c.cache_max_mb, field);
    case 2: return expect_bool(c.background);
    case 3: return set_unsigned(v, c.worker_idle_min, field);
    case 4: return set_unsigned(v, c.ram_reserve_gb, field);
    case 5: return expect_bool(c.playback_f16);
    case 6: return expect_bool(c.main_prefetch);
    case 7: return expect_bool(c.disk_cache);
    default: return set_unsigned(v, c.disk_cache_gb, field);
    }
}

// A missing key, an empty value, a minus sign, trailing characters or a number too big for T all
// give `fallback`. For a 32-bit T, "+12" gives 12, while "12x" and "5000000000" give the fallback.
template <class T>
T read_unsigned(const KvMap& map, const std::string& key, T fallback) {
    auto it = map.find(key);
    if (it == map.end()) return fallback;
    std::string_view text = it->second;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return fallback;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit and still reports success, so the
    // end is checked too; "12x" would otherwise read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines without '=' are
// skipped, and a key that comes twice keeps its last value.
KvMap parse_kv_text(std::string_view rest) {
    KvMap map;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // npos + 1 wraps to 0, which would hand back the same text for ever, so a last line
        // without a line break has to empty `rest` here.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        map[std::string(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    return map;
}

// config.txt as it stands before a rewrite: empty when there is none. One that exists but cannot
// be read whole fails, so that its keys are never written over.
Result<std::string> read_config_for_rewrite(const fs::path& path) {
    auto text = read_file_if_present(path);
    if (!text) return fail("não foi possível ler config.txt (" + text.error() + "); nada foi gravado");
    if (!*text) return std::string();
    if (!is_valid_utf8(**text)) return fail("config.txt não está em UTF-8; nada foi gravado");
    return std::move(**text);
}

// The two writers read, merge and rename one after the other, so neither loses the other's keys.
std::mutex& rewrite_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

fs::path relayo_activity_dir() { return platform::app_support_dir() / "Halvenor" / "Relayo"; }
fs::path relayo_config_path() { return relayo_activity_dir() / "config.txt"; }

Config default_relayo_config() { return Config{}; }

// Starts from the defaults and overwrites what the value gives. An object may leave fields out,
// and its unknown keys are ignored because the loop goes over field_names. An array is positional
// and may be shorter: ["auto", 512] sets workers and cache_max_mb.
Result<Config> parse_config_arg(const Json& value) {
    Config c;
    if (value.is_object()) {
        for (size_t i = 0; i < std::size(field_names); ++i) {
            auto it = value.find(field_names[i]);
            if (it == value.end()) continue;
            ZRT_TRY(set_field(c, i, *it));
        }
        return c;
    }
    if (value.is_array()) {
        if (value.size() > std::size(field_names))
            return fail("invalid length " + std::to_string(value.size()) + ", expected struct Config with 9 elements");
        for (size_t i = 0; i < value.size(); ++i) ZRT_TRY(set_field(c, i, value[i]));
        return c;
    }
    return fail("invalid type: " + describe(value) + ", expected struct Config");
}

Result<Config> Config::from_arg(const Json& value) { return parse_config_arg(value); }

// A file that is missing, unreadable or not UTF-8 looks like an empty one. Readers then get
// defaults, but a rewrite has to go through read_config_for_rewrite, or it would replace keys it
// never saw.
KvMap read_kv_file(const fs::path& path) {
    auto text = read_file(path);
    if (!text || !is_valid_utf8(*text)) return {};
    return parse_kv_text(*text);
}

std::string write_kv_text(const KvMap& map) {
    std::string out;
    for (const auto& [key, value] : map) out += key + "=" + value + "\n";
    return out;
}

// Only "off", in any ASCII case, is false; "0", "no" and an empty value are true. `fallback`
// counts only when the key is absent.
bool read_config_flag(const KvMap& map, const std::string& key, bool fallback) {
    auto it = map.find(key);
    if (it == map.end()) return fallback;
    std::string lower;
    for (char ch : it->second) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return lower != "off";
}

Config read_relayo_config() {
    auto map = read_kv_file(relayo_config_path());
    Config c;
    if (auto it = map.find("workers"); it != map.end()) c.workers = it->second;
    c.cache_max_mb = read_unsigned<std::uint64_t>(map, "cache_max_mb", c.cache_max_mb);
    c.worker_idle_min = read_unsigned<std::uint32_t>(map, "worker_idle_min", c.worker_idle_min);
    c.ram_reserve_gb = read_unsigned<std::uint32_t>(map, "ram_reserve_gb", c.ram_reserve_gb);
    c.disk_cache_gb = read_unsigned<std::uint32_t>(map, "disk_cache_gb", c.disk_cache_gb);
    c.background = read_config_flag(map, "background", c.background);
    c.playback_f16 = read_config_flag(map, "playback_f16", c.playback_f16);
    c.main_prefetch = read_config_flag(map, "main_prefetch", c.main_prefetch);
    c.disk_cache = read_config_flag(map, "disk_cache", c.disk_cache);
    return c;
}

KvMap parse_message(std::string_view text) {
    KvMap map;
    auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
        for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
        return s;
    };
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        std::string value(piece.substr(eq + 1));
        value = replace_all(std::move(value), "%0A", "\n");
        value = replace_all(std::move(value), "%0D", "\r");
        // The percent sign is decoded last. A literal "%0A" travels as "%250A"; decoding "%25"
        // first would make it "%0A" and then a line break.
        value = replace_all(std::move(value), "%25", "%");
        map[std::string(piece.substr(0, eq))] = std::move(value);
    }
    return map;
}

// Keys are written unescaped, so a key must hold no '=' or line break for parse_message to give it
// back. Values are escaped in one pass, so the percent signs added here are not escaped again.
std::string encode_message(const KvMap& map) {
    std::string out;
    for (const auto& [key, value] : map) {
        out += key;
        out += '=';
        for (char ch : value) {
            if (ch == '\n')
                out += "%0A";
            else if (ch == '\r')
                out += "%0D";
            else if (ch == '%')
                out += "%25";
            else
                out += ch;
        }
        out += '\n';
    }
    return out;
}

Result<void> save_relayo_config(Config config) {
    auto workers = trim(config.workers);
    // Checked before the lock and any file access, so a refused value changes nothing. "auto" and
    // one digit from 0 to 4 pass; "5" and "04" do not.
    bool valid = workers == "auto" || (workers.size() == 1 && workers[0] >= '0' && workers[0] <= '4');
    if (!valid) return fail("valor de workers inválido");

    auto path = relayo_config_path();
    std::lock_guard lock(rewrite_mutex());
    auto map = parse_kv_text(ZRT_TRY(read_config_for_rewrite(path)));
    map["workers"] = workers;
    // Numbers above their cap are lowered, not refused: 100000 is stored as 65536.
    map["cache_max_mb"] = std::to_string(std::min<std::uint64_t>(config.cache_max_mb, 65536));
    map["background"] = config.background ? "on" : "off";
    map["worker_idle_min"] = std::to_string(std::min<std::uint32_t>(config.worker_idle_min, 240));
    map["ram_reserve_gb"] = std::to_string(std::min<std::uint32_t>(config.ram_reserve_gb, 64));
    map["playback_f16"] = config.playback_f16 ? "on" : "off";
    map["main_prefetch"] = config.main_prefetch ? "on" : "off";
    map["disk_cache"] = config.disk_cache ? "on" : "off";
    map["disk_cache_gb"] = std::to_string(std::min<std::uint32_t>(config.disk_cache_gb, 4096));

    ZRT_TRY(create_dirs(path.parent_path()));
    return write_file_atomic(path, write_kv_text(map), fs::path(path).replace_extension(".tmp"));
}

// Asks by counting: `flush` goes up by one and the other keys are written back as parsed. flush=7
// becomes 8; a missing or unreadable value counts as 0 and becomes 1.
Result<void> request_memory_flush() {
    auto path = relayo_config_path();
    std::lock_guard lock(rewrite_mutex());
    // The settings codec both ways, as the settings writer does: the message codec would turn a
    // hand-edited "background=off\r" into "off%0D", which every reader then takes for on.
    auto map = parse_kv_text(ZRT_TRY(read_config_for_rewrite(path)));
    std::int64_t flush = 0;
    if (auto it = map.find("flush"); it != map.end()) {
        std::string_view v = it->second;
        if (v.starts_with('+')) v.remove_prefix(1);
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) flush = n;
    }
    map["flush"] = std::to_string(flush + 1);
    (void)create_dirs(relayo_activity_dir());
    return write_file_atomic(path, write_kv_text(map), fs::path(path).replace_extension(".tmp"));
}

Result<void> open_relayo_logs() {
    // The folder is created before it is opened, so that this also works when nothing has been
    // logged yet.
    auto dir = logs_dir();
    (void)create_dirs(dir);
    return platform::open_folder(dir.string());
}

Result<void> set_config(Config config) { return save_relayo_config(std::move(config)); }
Result<void> flush_memory() { return request_memory_flush(); }
Result<void> open_logs() { return open_relayo_logs(); }

}  // namespace zrt::live
