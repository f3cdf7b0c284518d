/*
 * Stores each tool's presets as one JSON file apiece in that tool's folder, named after the
 * preset. Names go through one filter before they become file names, and texts are checked for the
 * tool's format and version before they are saved. Import reads a file, picks a name and then goes
 * through the same save; export skips the checks. Listing reads the folder afresh each time, so no
 * state is kept between calls.
 */
#include "fxkit/fxkit.h"

#include "base/json_parse.h"
#include "base/files.h"
#include "base/text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unistd.h>

namespace zrt::fxkit {

namespace {

// Counted in UTF-8 bytes, not characters: thirty "ã" take 60 bytes and pass, thirty-one take 62
// and fail.
constexpr size_t preset_name_max_bytes = 60;
constexpr std::string_view invalid_name_text = "Nome de preset inválido (use letras, números, espaço, - e _).";

// The code points of UTF-8 text with their byte ranges; an invalid byte reads as a negative value.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        // U8_NEXT moves the index past the whole character, so the start is kept to cut out its
        // bytes.
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c, text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
}

bool is_kept(UChar32 c) {
    // Malformed bytes arrive as negative values and are dropped from the name.
    if (c < 0) return false;
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')' || c == '.') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lower_case(const std::string& text) {
    std::string out;
    // The root locale keeps the result independent of the system's language; Turkish rules, for
    // one, would lower "I" differently.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

Result<std::string> read_text_file(const fs::path& path) {
    auto bytes = ZRT_TRY(read_file(path));
    if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace

fs::path fx_presets_dir(const products::Product& tool) {
    fs::path dir = locate_tool_dir(tool.id) / "presets";
    (void)create_dirs(dir);
    return dir;
}

std::string keep_safe_chars(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for_each_code_point(text, [&](UChar32 c, std::string_view piece) {
        if (is_kept(c)) kept += piece;
    });
    return kept;
}

Result<std::string> fx_preset_name(std::string_view name) {
    // Slashes are filtered out, so the name stays a single path component: "../x" becomes "..x".
    // Trimming comes first, so a space bared by the filter stays: "* x" gives " x".
    std::string stored = keep_safe_chars(trim_white_space(name));
    // The size is tested after filtering, so dropped characters do not count; a name made only of
    // them, such as "***", is refused as empty.
    if (stored.empty() || stored.size() > preset_name_max_bytes) return fail(std::string(invalid_name_text));
    return stored;
}

Result<void> fx_check_preset(const products::Product& tool, std::string_view json) {
    std::string label(tool.label);
    auto parsed = parse_json(json);
    // Must come before the member lookups below, which need an object.
    if (!parsed || !parsed->is_object()) return fail("Arquivo não é um preset do " + label + ".");
    auto format = parsed->find("format");
    if (format == parsed->end() || !format->is_string() || format->get<std::string>() != tool.preset_format)
        return fail("Arquivo não é um preset do " + label + ".");
    // 1.0 and "1" compare equal to 1 in the JSON library; only the integer passes.
    auto version = parsed->find("version");
    if (version == parsed->end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
        (version->is_number_unsigned() && version->get<std::uint64_t>() != 1))
        return fail("Preset de uma versão mais nova do " + label + ".");
    return success();
}

Result<void> fx_save_preset(const products::Product& tool, const std::string& name, const std::string& json) {
    // A refused text returns before the presets folder is created or the name is looked at.
    ZRT_TRY(fx_check_preset(tool, json));
    fs::path dir = fx_presets_dir(tool);
    auto stored = ZRT_TRY(fx_preset_name(name));
    return write_file_atomic(dir / (stored + ".json"), json);
}

Result<void> fx_delete_preset(const products::Product& tool, const std::string& name) {
    fs::path dir = fx_presets_dir(tool);
    auto stored = ZRT_TRY(fx_preset_name(name));
    // A preset that does not exist fails here with the system's text. errno is read straight after
    // the call, before another one can change it.
    if (::unlink((dir / (stored + ".json")).c_str()) != 0) return fail(errno_text());
    return success();
}

std::vector<PresetItem> fx_list_presets(const products::Product& tool) {
    std::vector<PresetItem> items;
    std::error_code ec;
    fs::directory_iterator it(fx_presets_dir(tool), ec);
    // A folder that cannot be opened lists as empty.
    if (ec) return items;
    // An error while stepping ends the walk, and the presets read so far are still listed.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // The match is case-sensitive, so "a.JSON" is left out.
        if (path.extension() != ".json") continue;
        auto text = read_text_file(path);
        if (!text) continue;
        // Only the last extension goes: "a.b.json" is listed as "a.b".
        items.push_back({path_text(path.stem()), std::move(*text)});
    }
    std::vector<std::pair<std::string, PresetItem>> keyed;
    keyed.reserve(items.size());
    // Each key is worked out once here and not at every comparison. The move is only a cast until
    // the pair is built, so the name is still intact when it is lowered.
    for (auto& item : items) keyed.emplace_back(lower_case(item.name), std::move(item));
    // Names that differ only in case have equal keys and keep the order the folder gave them. Keys
    // compare byte by byte, so "éter" comes after "zoom".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [key, item] : keyed) items.push_back(std::move(item));
    return items;
}

Result<std::string> fx_import_preset(const products::Product& tool, const fs::path& file) {
    auto text = ZRT_TRY(read_text_file(file));
    ZRT_TRY(fx_check_preset(tool, text));
    // The fallback name; a file name need not be valid UTF-8, so it is converted first.
    std::string name = lossy_utf8(file.stem().string());
    auto parsed = parse_json(text);
    if (parsed) {
        auto member = parsed->find("name");
        // A missing, non-text or blank name keeps the file name. A name that has text but breaks
        // the name rule fails the import without falling back.
        if (member != parsed->end() && member->is_string() && !trim_white_space(member->get<std::string>()).empty())
            name = member->get<std::string>();
    }
    ZRT_TRY(fx_save_preset(tool, name, text));
    // Saving applied the same rule to the same name, so this answers exactly the name the file was
    // stored under.
    return fx_preset_name(name);
}

Result<void> fx_export_preset(const fs::path& target, const std::string& json) {
    return write_file_atomic(target, json);
}

}  // namespace zrt::fxkit
