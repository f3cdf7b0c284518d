#include "ops/ops.h"

#include "platform/files.h"

namespace zrt::ops {

int elevated_op_main(const std::vector<std::string>& args) {
    if (args.empty()) return 2;
    auto text = platform::read_file(args[0]);
    if (!text) return 3;
    return 4;
}

}  // namespace zrt::ops
