#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrt {

// A semantic version (major.minor.patch, optional pre-release; build metadata is ignored).
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;

    // Accepts an optional leading "v"; none for anything else that is not a semantic version.
    static std::optional<SemVer> parse(std::string_view text);
};

// Orders by precedence: a pre-release comes before its release.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

// True for a semantic version text without a leading "v" ("0.24.1", "1.0.0-rc.1+build.5").
bool is_semantic_version(std::string_view text);

}  // namespace zrt
