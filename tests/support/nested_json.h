#pragma once

#include "base/json.h"

#include <utility>

namespace zrt::testing {

// An array value `levels` deep, built without recursion (a deep copy would overflow the test's own
// stack).
inline Json nested_value(int levels) {
    Json value = Json::array();
    for (int i = 1; i < levels; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

}  // namespace zrt::testing
