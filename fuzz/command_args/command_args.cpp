// A page call as the dispatcher decodes it: a command name, then its argument object. A name that
// is no command picks a row by its bytes, so that every row's key types are reached; the body is
// never run, only the decoding that comes before it.

#include "base/json_parse.h"
#include "fuzz_support.h"
#include "main/dispatch.h"

#include <numeric>

using namespace zrt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [name, args_text] = fuzz::split_first_line(fuzz::as_text(data, size));
    auto args = parse_json(args_text);
    if (!args) return 0;
    const services::Command* cmd = main::find_command(name);
    if (!cmd) {
        auto table = main::command_table();
        unsigned sum = std::accumulate(name.begin(), name.end(), 0u, [](unsigned s, char c) { return s + static_cast<unsigned char>(c); });
        cmd = &table[sum % table.size()];
    }
    if (!within_json_depth(*args)) return 0;
    auto prepared = cmd->prepare(*cmd, *args);
    if (!prepared)
        fuzz::require(prepared.error().starts_with("invalid args `"), "an argument failure without its key and reason");
    return 0;
}
