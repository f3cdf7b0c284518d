#pragma once

// Opening a file for reading only when it is a regular one. The media player's `asset` source,
// which links nothing else of the program, compiles it in too: keep to the standard library, POSIX
// and base's header-only holders.

#include <filesystem>

namespace zrt {

enum class LinkRule {
    Follow,      // links anywhere on the path are followed
    RefuseLast,  // the last component must not be a link
    RefuseAny,   // no component may be a link
};

struct RegularFile {
    int fd = -1;               // read-only, blocking reads, close-on-exec; the caller closes it
    int error = 0;             // errno when the path could not be looked up or opened
    bool not_regular = false;  // it exists but is a folder, FIFO, device, socket or (refused) link
    bool directory = false;
};

// Opens `path` for reading. What it names is checked before the open, so a FIFO is never waited
// on and a device is never opened; the open itself cannot block, and the descriptor is checked
// again for what was opened.
RegularFile open_regular_file(const std::filesystem::path& path, LinkRule links = LinkRule::Follow);

}  // namespace zrt
