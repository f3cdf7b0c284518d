/*
 * Finds the video host applications on the machine, and tells which Relayo items are installed in
 * them and which hosts run now. Small path functions build the fixed places: system folders pass
 * through system_path, which a test build can point at another root, while the preference and
 * script folders hang below platform::home_dir. find_after_effects and find_resolve join those
 * places with a package folder and hand each pair to file_install_state, which supplies the state
 * words. The code only reads the disk, and a folder or file it cannot read becomes an empty or
 * default value, not an error.
 */
#include "ops/ops.h"

#include "base/files.h"
#include "base/text.h"
#include "ops/internal.h"
#include "platform/paths.h"
#include "platform/process_list.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <sys/stat.h>

namespace zrt::ops {

namespace {

// The hosts' own places, as the Mac lays them out; stored records and messages name them so.
constexpr std::string_view applications = "/Applications";
constexpr std::string_view ofx_plugins = "/Library/OFX/Plugins";
constexpr std::string_view resolve_app = "DaVinci Resolve/DaVinci Resolve.app";
constexpr std::string_view ae_preferences = "Library/Preferences/Adobe/After Effects";
constexpr std::string_view resolve_utility =
    "Library/Application Support/Blackmagic Design/DaVinci Resolve/Fusion/Scripts/Utility";
constexpr std::string_view relayo_lua = "HVK Relayo.lua";

constexpr std::string_view ae_prefix = "Adobe After Effects ";
// Application folders carry a year and preference folders a major version; the major is the year
// less this number, so 2024 looks for folders such as 24.1.
constexpr uint32_t first_numbered_year = 2000;

#ifdef ZRT_TEST_HOOKS
// A static inside the function is built on first use, so the setter works whatever the order in
// which other files' globals start.
fs::path& test_root() {
    static fs::path root;
    return root;
}
#endif

fs::path system_path(std::string_view absolute) {
#ifdef ZRT_TEST_HOOKS
    // The setter first; a running test program takes its root from the environment.
    fs::path root = test_root().empty() ? fs::path(platform::env_or_empty("ZRT_TEST_HOST_ROOT")) : test_root();
    // relative_path drops the leading slash. Joining with an absolute path would discard the root
    // and give the real system folder; this way /tmp/r and /Applications give /tmp/r/Applications.
    if (!root.empty()) return root / fs::path(absolute).relative_path();
#endif
    return fs::path(absolute);
}

// The package copy of an item; none without a package, so that nothing is read for it.
fs::path package_item(const fs::path& package, std::string_view item) {
    return package.empty() ? fs::path() : package / item;
}

// Uses stat, not lstat: a link counts by what it leads to, and a dangling one counts as absent, as
// does a path that stat cannot reach for any other reason.
bool exists_following_links(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A whole text as an unsigned 32-bit decimal number: an optional "+", then digits only.
std::optional<uint32_t> parse_u32(std::string_view text) {
    // from_chars takes no plus sign itself, so one is dropped first: "+7" gives 7, while "++7"
    // still fails.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets ec, and leftover characters leave end short of the text's end, so "4294967296"
    // and "24 beta" both give nothing.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The preferences folder of an After Effects major version: the greatest minor of that major,
// or `<major>.0` when none is there. Nothing when the preferences folder cannot be listed.
std::optional<fs::path> ae_version_folder(uint32_t major) {
    fs::path prefs = ae_preferences_dir();
    std::error_code ec;
    fs::directory_iterator it(prefs, ec);
    if (ec) return std::nullopt;
    std::optional<std::pair<uint32_t, std::string>> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        auto dot = name.find('.');
        if (dot == std::string::npos) continue;
        // Without a second dot this is npos, and the count taken from it below is still large
        // enough for substr to keep the whole rest. With one, "24.6.2" is read as major 24, minor
        // 6.
        auto second_end = name.find('.', dot + 1);
        auto entry_major = parse_u32(std::string_view(name).substr(0, dot));
        auto entry_minor = parse_u32(std::string_view(name).substr(dot + 1, second_end - dot - 1));
        if (!entry_major || !entry_minor || *entry_major != major) continue;
        // Minors compare as numbers, so 24.10 beats 24.9, which a text comparison would turn
        // round. On equal minors the entry listed first stays.
        if (!kept || *entry_minor > kept->first) kept.emplace(*entry_minor, name);
    }
    if (kept) return prefs / kept->second;
    return prefs / (std::to_string(major) + ".0");
}

}  // namespace

#ifdef ZRT_TEST_HOOKS
void set_host_root_for_tests(const fs::path& root) { test_root() = root; }
#endif

fs::path applications_dir() { return system_path(applications); }
fs::path ofx_plugins_dir() { return system_path(ofx_plugins); }
fs::path resolve_app_path() { return applications_dir() / resolve_app; }
fs::path resolve_info_plist_path() { return resolve_app_path() / "Contents" / "Info.plist"; }
fs::path ae_preferences_dir() { return fs::path(platform::home_dir()) / ae_preferences; }
fs::path find_resolve_utility_dir() { return fs::path(platform::home_dir()) / resolve_utility; }
fs::path relayo_lua_path() { return find_resolve_utility_dir() / relayo_lua; }
fs::path ofx_bundle_target() { return ofx_plugins_dir() / "Relayo.ofx.bundle"; }

// Works in two passes: the folder is listed and sorted first, then each entry is tested and turned
// into a record. A folder that cannot be listed gives an empty list.
std::vector<AfterEffectsInstall> find_after_effects(const fs::path& package) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(applications_dir(), ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    // Directory listings come in no defined order; sorting keeps the result the same from run to
    // run.
    std::sort(entries.begin(), entries.end());

    std::vector<AfterEffectsInstall> found;
    for (const auto& entry : entries) {
        std::string name = entry.filename().string();
        if (name.size() < ae_prefix.size() || !name.starts_with(ae_prefix)) continue;
        // The name alone is not enough: the folder must hold an app of the same name, such as
        // "Adobe After Effects 2024.app" inside "Adobe After Effects 2024".
        if (!exists_following_links(entry / (name + ".app"))) continue;

        std::string_view rest = name;
        while (rest.starts_with(ae_prefix)) rest.remove_prefix(ae_prefix.size());
        // The rest must be a number as a whole: "2024" gives 2024, "2024 beta" gives 0. Year 0
        // keeps the installation in the list but leaves its panel path empty.
        uint32_t year = parse_u32(rest).value_or(0);

        AfterEffectsInstall install;
        install.name = path_text(entry.filename());
        install.dir = path_text(entry);
        fs::path plugin = entry / "Plug-ins" / "Halvenor" / "Relayo.plugin";
        install.plugin_path = path_text(plugin);
        fs::path panel;
        // The test also protects the unsigned subtraction below, where 1999 less 2000 would wrap
        // to a huge major version.
        if (year >= first_numbered_year) {
            if (auto version = ae_version_folder(year - first_numbered_year))
                panel = *version / "Scripts" / "ScriptUI Panels" / "HVK Relayo Status.jsx";
        }
        install.panel_path = path_text(panel);
        install.plugin_state = file_install_state(plugin, package_item(package, "Relayo.plugin"));
        install.panel_state = file_install_state(panel, package_item(package, "HVK Relayo Status.jsx"));
        found.push_back(std::move(install));
    }
    return found;
}

// Searches the text directly instead of parsing XML: it finds the key, then the next string
// element, and gives that element's trimmed content. A missing key or string element gives empty
// text.
std::string plist_short_version(std::string_view plist) {
    constexpr std::string_view key = "<key>CFBundleShortVersionString</key>";
    auto at = plist.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view piece = plist.substr(at + key.size());
    // Stops at a repeated key, so a later entry cannot supply the value. When find gives npos,
    // substr keeps everything, and the cuts below rely on that too.
    piece = piece.substr(0, piece.find(key));
    constexpr std::string_view open = "<string>";
    auto start = piece.find(open);
    if (start == std::string_view::npos) return {};
    piece = piece.substr(start + open.size());
    piece = piece.substr(0, piece.find(open));
    piece = piece.substr(0, piece.find("</string>"));
    return std::string(trim(piece));
}

ResolveInstall find_resolve(const fs::path& package) {
    ResolveInstall resolve;
    // Version, presence and item states are found independently, so an unreadable plist leaves the
    // version empty while found can still be true.
    if (auto plist = read_file(resolve_info_plist_path()); plist && is_valid_utf8(*plist))
        resolve.version = plist_short_version(*plist);
    resolve.found = exists_following_links(resolve_app_path());
    resolve.ofx_state = file_install_state(ofx_bundle_target(), package_item(package, "Relayo.ofx.bundle"));
    resolve.panel_state = file_install_state(relayo_lua_path(), package_item(package, relayo_lua));
    return resolve;
}

std::string read_payload_version(const fs::path& package) {
    auto text = read_file(package / "VERSION");
    // Only a failed read or invalid UTF-8 gives "?"; an empty file gives empty text.
    if (!text || !is_valid_utf8(*text)) return "?";
    return std::string(trim(*text));
}

RunningHosts running_hosts() { return running_hosts(platform::list_processes()); }

RunningHosts running_hosts(const std::vector<platform::ProcessInfo>& processes) {
    RunningHosts running;
    for (const auto& process : processes) {
        // The comparison is exact, so names must arrive already lower-cased. A flag once set stays
        // set, whatever processes follow.
        running.ae_running = running.ae_running || process.name == "after effects";
        running.resolve_running = running.resolve_running || process.name == "resolve";
    }
    return running;
}

std::optional<std::string> running_hosts_message() {
    // The binding goes by the field order of RunningHosts. Both fields are bool, so swapping them
    // there would compile and name the wrong host in the message.
    auto [ae, resolve] = running_hosts();
    if (!ae && !resolve) return std::nullopt;
    std::string hosts = ae && resolve ? "After Effects e DaVinci Resolve" : ae ? "After Effects" : "DaVinci Resolve";
    return "Feche " + hosts + " antes de continuar (os plugins ficam em uso).";
}

}  // namespace zrt::ops
