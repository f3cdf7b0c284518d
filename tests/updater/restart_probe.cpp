// Restarts itself as the program named by its first argument, through the updater's real exec.
#include "platform/updater.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto restarted = zrt::platform::restart_as(argv[1]);
    std::fprintf(stderr, "%s\n", restarted.error().c_str());
    return 1;
}
