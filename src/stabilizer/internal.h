#pragma once

#include <mutex>
#include <shared_mutex>

namespace zrt::stabilizer {

// The work folder's files are shared by the screen's runs and a batch. A run holds `params` from
// writing `params.json` until its executable has ended, and `plan` (shared to read, alone to write)
// while its executable uses `plan.json`; a preview holds the lock of its picture file from deleting
// it until it has been read. Taken in this order: params, plan, picture.
struct WorkFiles {
    std::mutex params;
    std::shared_mutex plan;
    std::mutex original_picture;
    std::mutex stabilized_picture;
};

WorkFiles& work_files();

}  // namespace zrt::stabilizer
