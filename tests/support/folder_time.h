#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace zrt::testing {

// A folder (made with its parents) whose modification time is `seconds` and `nanoseconds`.
inline void make_folder_at_time(const std::filesystem::path& dir, long seconds, long nanoseconds = 0) {
    std::filesystem::create_directories(dir);
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace zrt::testing
