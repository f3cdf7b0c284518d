/*
 * Turns a typed project name into a folder name, loads project files as JSON, and edits the
 * restored time ranges of one source. An edit loads the project, rebuilds that source's list,
 * writes the file whole and answers what was written. The checks on the project and the source
 * come before the write, so a refused edit leaves the file as it was.
 */
#include "editor/editor.h"

#include "base/files.h"
#include "base/json_parse.h"
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

namespace zrt::editor {

namespace {

constexpr size_t project_name_max_characters = 60;
constexpr double same_range_tolerance = 0.005;

bool is_letter_or_number(UChar32 c) {
    // U8_NEXT gives a negative value for malformed bytes, which have no Unicode properties to ask
    // for.
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The first `count` characters of UTF-8 text.
std::string first_characters(std::string_view text, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size()), at = 0;
    // Counts code points, not bytes, so the cut cannot split a multi-byte character.
    for (size_t n = 0; n < count && at < length; ++n) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
    }
    return std::string(text.substr(0, static_cast<size_t>(at)));
}

Failure source_missing() { return fail("fonte não encontrada"); }

}  // namespace

std::string replace_unsafe_chars(std::string_view name) {
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    for (int32_t at = 0; at < length;) {
        int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Each rejected code point or malformed sequence becomes one dash, so "a/b:c" gives
        // "a-b-c" while "ã" keeps both its bytes.
        if (c == ' ' || c == '-' || c == '_' || is_letter_or_number(c))
            out.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
        else
            out.push_back('-');
    }
    return out;
}

std::string project_dir_name(std::string_view name) {
    // Replacing comes before trimming, so a leading tab turns into a dash and stays, while outer
    // spaces go.
    std::string trimmed = trim_white_space(replace_unsafe_chars(name));
    if (trimmed.empty()) return "Montagem";
    return first_characters(trimmed, project_name_max_characters);
}

Result<Json> load_project(const std::string& path) {
    auto bytes = read_file(fs::path(path));
    if (!bytes) return fail(path + ": " + bytes.error());
    if (!is_valid_utf8(*bytes)) return fail(path + ": stream did not contain valid UTF-8");
    auto value = ZRT_TRY(parse_json(*bytes));
    // Handed on with every object's keys in ascending order, as the file is written back.
    return parse_json(sorted_compact_json(value));
}

Result<Json> restore_range(const std::string& path, std::uint64_t source, double t0, double t1, bool on) {
    Json project = ZRT_TRY(load_project(path));
    if (!project.is_object()) return source_missing();
    auto sources = project.find("sources");
    if (sources == project.end() || !sources->is_array() || source >= sources->size()) return source_missing();
    Json& entry = (*sources)[static_cast<size_t>(source)];
    // A null entry is accepted and becomes an object further down; any other kind is refused and
    // not overwritten.
    if (!entry.is_object() && !entry.is_null()) return fail("fonte inválida no projeto: não é um objeto");

    Json ranges = Json::array();
    if (entry.is_object()) {
        if (auto restored = entry.find("restored"); restored != entry.end() && restored->is_array()) {
            for (const auto& range : *restored) {
                // Malformed ranges are skipped here and so disappear from the file at the next
                // save.
                if (!range.is_array() || range.size() < 2 || !range[0].is_number() || !range[1].is_number()) continue;
                double a = range[0].get<double>(), b = range[1].get<double>();
                // The range asked for is dropped in both modes: switching on adds it back once,
                // without a duplicate, and switching off leaves it out. For a request of 1.000 to
                // 2.500, a stored 1.004 to 2.498 matches, but 1.010 to 2.500 stays.
                if (std::abs(a - t0) <= same_range_tolerance && std::abs(b - t1) <= same_range_tolerance) continue;
                ranges.push_back(Json::array({a, b}));
            }
        }
    }
    if (on) ranges.push_back(Json::array({t0, t1}));
    if (entry.is_null()) entry = Json::object();
    entry["restored"] = std::move(ranges);

    std::string text = sorted_compact_json(project);
    ZRT_TRY(write_file_atomic(fs::path(path), text));
    // Parsing the text just written makes the answer match the file, sorted keys included.
    return parse_json(text);
}

}  // namespace zrt::editor
