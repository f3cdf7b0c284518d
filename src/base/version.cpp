/*
 * Parses semantic version text and orders the results by precedence. Parsing peels the text from
 * the right, build metadata first and then the pre-release, until three numeric parts must remain;
 * a malformed part yields none. The comparison relies on the pre-release parts having passed the
 * checks in parse.
 */
#include "base/version.h"

#include "base/text.h"

#include <tuple>

namespace zrt {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // Nineteen digits stay below 2^64, so the sum below cannot overflow; a longer number is
    // refused.
    if (!all_digits(text) || text.size() > 19) return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + std::uint64_t(c - '0');
    return value;
}


}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // The "+" is looked for first because build metadata may itself hold a "-": "1.0.0+a-b" has no
    // pre-release. An empty tail, as in "1.0.0+", splits into one empty part and is refused.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                    std::string_view::npos)
                return std::nullopt;
        text = text.substr(0, plus);
    }
    SemVer version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                    std::string_view::npos)
                return std::nullopt;
            // Refusing "01" or an overlong number here is what lets operator<=> dereference
            // parse_number for an all-digit part without a check.
            if (all_digits(part) && !parse_number(part)) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();  // a release outranks its pre-releases
    // Numbers compare by value, so "rc.2" comes before "rc.10"; a number comes before a word, and
    // words compare byte by byte.
    for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const auto &x = a.pre_release[i], &y = b.pre_release[i];
        bool x_number = all_digits(x), y_number = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (x_number && y_number)
            c = *parse_number(x) <=> *parse_number(y);
        else if (x_number != y_number)
            c = x_number ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = x.compare(y) <=> 0;
        if (c != 0) return c;
    }
    // When the shared parts are equal the longer list ranks higher: "alpha" comes before
    // "alpha.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

bool is_semantic_version(std::string_view text) { return !text.starts_with('v') && SemVer::parse(text); }

}  // namespace zrt
