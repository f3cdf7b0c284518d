/*
 * Parses JSON text under a nesting limit and checks the same limit on values already built.
 * parse_json enforces it through the parser's callback, while within_json_depth walks a value with
 * its own stack. Both allow exactly json_depth_limit levels of containers.
 */
#include "base/json_parse.h"

#include <utility>
#include <vector>

namespace zrt {

std::string json_too_deep_text() {
    return "JSON aninhado demais (mais de " + std::to_string(json_depth_limit) + " níveis)";
}

Result<Json> parse_json(std::string_view text, const Json::parser_callback_t& watch) {
    bool too_deep = false;
    // The parser itself keeps its levels on the heap; a refused container is skipped, not built.
    auto limit = [&](int depth, Json::parse_event_t event, Json& parsed) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // The parser counts the outermost container as depth 0, so depth 255 opens level 256, the
        // last allowed, and 256 is refused.
        if (opens && depth >= json_depth_limit) {
            too_deep = true;
            return false;
        }
        if (too_deep) return false;
        return !watch || watch(depth, event, parsed);
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), limit);
    } catch (const Json::exception& e) {
        // Depth takes precedence over a syntax error found later in the text.
        if (too_deep) return fail(json_too_deep_text());
        return fail(e.what());
    }
    if (too_deep) return fail(json_too_deep_text());
    return value;
}

bool within_json_depth(const Json& value) {
    // Counting starts at 1 here, hence the test with > where the parser's uses >=.
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [item, depth] = pending.back();
        pending.pop_back();
        if (!item->is_structured()) continue;
        if (depth > json_depth_limit) return false;
        for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
    }
    return true;
}

}  // namespace zrt
