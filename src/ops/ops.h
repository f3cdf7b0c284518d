#pragma once

#include <string>
#include <vector>

namespace zrt::ops {

// The elevated side of a file-operation job: `args[0]` is the job file. Gives the exit code:
// 0 done, 1 an operation failed, 2 no argument, 3 job file unreadable, 4 not a valid job.
int elevated_op_main(const std::vector<std::string>& args);

}  // namespace zrt::ops
