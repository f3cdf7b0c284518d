// Outside JSON text through the one reader the program has, with its depth limit, then through
// what the program does with a value it accepted: copy, compare, and write it out again.

#include "base/json_parse.h"
#include "fuzz_support.h"

using namespace zrt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::as_text(data, size);
    auto value = parse_json(text);
    if (!value) return 0;
    fuzz::require(within_json_depth(*value), "an accepted value is deeper than the limit");
    Json copy = *value;
    fuzz::require(copy == *value, "a copy differs from its value");
    auto written = sorted_compact_json(*value);
    auto again = parse_json(written);
    fuzz::require(again.ok(), "the reader refuses what the writer wrote");
    (void)value->dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}
