#pragma once

// Paths opened relative to a folder's descriptor: nothing here ever walks a path through a link it
// was not asked to follow.

#include "base/owned.h"
#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zrt {

enum class Resolve {
    Beneath,  // links are followed while every step stays below the folder
    NoLinks,  // no link at all, and nothing above the folder
};

// Opens `relative` below the folder open as `dir`. Gives the descriptor, or -1 with errno set:
// EXDEV when the path (or a link on it) leads out of the folder, ELOOP when NoLinks meets a link.
int open_beneath(int dir, const std::string& relative, int flags, Resolve how, mode_t mode = 0);

// Opens the folder at the absolute `path`, walking from "/" without following any link; with
// `create`, missing folders are made with mode 0777 less the umask. Gives -1 with errno set
// (ELOOP: a component is a link; EINVAL: the path is not absolute).
UniqueFd open_folder_no_links(const std::filesystem::path& path, bool create);

// The names in the folder open as `folder` (without "." and ".."), read whole before anything
// in it changes; fails with the system's error text.
Result<std::vector<std::string>> list_folder(int folder);

// The system's description of an error number; a link met where none may be gets our own words.
std::string path_error_text(int err);

}  // namespace zrt
