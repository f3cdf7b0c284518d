#include "base/json.h"

namespace zrt {

std::string sorted_compact_json(const Json& value) {
    // nlohmann::json keeps object members in a sorted map, so its dump is already in key order.
    nlohmann::json sorted = nlohmann::json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_member(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace zrt
