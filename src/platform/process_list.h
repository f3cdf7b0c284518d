#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zrt::platform {

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;  // the command's base name after the last "/", lower-cased
};

// The running processes as `/bin/ps -axo pid=,comm=` prints them; empty when ps cannot be run.
std::vector<ProcessInfo> list_processes();

// One process per line: its id, then the command. Lines that do not read so are skipped.
std::vector<ProcessInfo> parse_process_list(std::string_view text);

#ifdef ZRT_TEST_HOOKS
// Replaces the process list; an empty function restores ps. Without one, a program whose
// $ZRT_TEST_PROCESSES names a file reads the list from it (as ps prints it; none when it is missing).
void set_process_lister_for_tests(std::function<std::vector<ProcessInfo>()> lister);
#endif

}  // namespace zrt::platform
