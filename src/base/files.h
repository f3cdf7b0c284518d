#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zrt::platform {

namespace fs = std::filesystem;

// The whole file as bytes; fails with the system's error text.
Result<std::string> read_file(const fs::path& path);

// Writes `bytes` to `path`, created or truncated, and flushes it to the disk. On failure the
// partly written file is removed (meant for temporary files). Fails with the system's error text.
Result<void> write_file(const fs::path& path, std::string_view bytes);

// Writes `bytes` to a temporary sibling (`tmp`, by default `<name>.tmp`) and renames it over
// `path`, so readers see the old file or the new one, never a part. Fails with the system's
// error text; on failure the target is untouched and the temporary file removed.
Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp = {});

// Renames the file `from` over `to` in one step; on failure `from` is removed and `to` untouched.
// Fails with the system's error text.
Result<void> move_into_place(const fs::path& from, const fs::path& to);

// Creates `dir` and its missing parents with mode 0777 (less the umask).
Result<void> create_dirs(const fs::path& dir);

}  // namespace zrt::platform
