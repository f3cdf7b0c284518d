#pragma once

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zrt {

namespace fs = std::filesystem;

// The whole file as bytes. Only a regular file is read (a FIFO or a device is refused without
// waiting on it: "não é um arquivo comum"); otherwise fails with the system's error text.
Result<std::string> read_file(const fs::path& path);

// The same, but none when nothing has that name: a file that exists and cannot be read fails.
Result<std::optional<std::string>> read_file_if_present(const fs::path& path);

// The rest of the file open as `fd` (which stays open), read whole. Fails with "não é um arquivo
// comum" when it is not a regular file, else with the system's error text.
Result<std::string> read_open_file(int fd);

// Creates `path`, which must not exist yet (a link in its place is never followed), writes
// `bytes` and flushes them to the disk. `mode`, when given, sets the permission bits exactly (the
// umask does not apply). On failure the partly written file is removed. Fails with the system's
// error text.
Result<void> write_file(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);

// Creates a new file named `base` followed by "." and a random suffix (exclusively: never an
// existing file, never through a link), writes `bytes` and flushes them; gives its path. On
// failure nothing is left. Fails with the system's error text. `mode`, when given, sets the
// file's permission bits exactly (the umask does not apply) before it is flushed.
Result<fs::path> write_unique_file(const fs::path& base, std::string_view bytes,
                                   std::optional<unsigned> mode = std::nullopt);

// Writes `bytes` to a new temporary sibling with a unique name (`tmp`, by default
// `<name>.tmp`, followed by a random suffix) and renames it over `path`, so readers see the old
// file or the new one, never a part. Fails with the system's error text; the target is untouched
// and the temporary file removed on failure.
Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp = {});

// Hands the bytes it is given to a file being written; fails with the system's error text.
using ChunkWriter = std::function<Result<void>(std::string_view bytes)>;
using ByteProducer = std::function<Result<void>(const ChunkWriter&)>;

// Like write_file_atomic, for bytes made piece by piece: `produce` hands them, in order, to the
// writer it is given, so that the whole file never has to be held in memory. A failure of
// `produce` or of the writing removes the temporary file, leaves `path` untouched, and is answered
// (produce's own failure, or the system's error text).
Result<void> write_file_atomic_from(const fs::path& path, const ByteProducer& produce);

// Renames the file `from` over `to` in one step; on failure `from` is removed and `to` untouched.
// Fails with the system's error text.
Result<void> move_into_place(const fs::path& from, const fs::path& to);

// Creates `dir` and its missing parents with mode 0777 (less the umask).
Result<void> create_dirs(const fs::path& dir);

}  // namespace zrt
