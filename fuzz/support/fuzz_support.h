#pragma once

// What every fuzz target shares: a private work folder for the run, the program's folders moved
// into it, an HTTP client that can reach nothing but loopback, and small input splitters.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace zrt::fuzz {

namespace fs = std::filesystem;

// A fresh folder of this process under $TMPDIR (or /tmp), removed when the process exits.
const fs::path& work_root();

// Moves the data folder and the home folder under work_root(), sends every HTTP request that is
// not for loopback to a closed local port, and caps the client's waits. Called once per process
// before the first input; later calls do nothing.
void confine_process();

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte (0 when there is none) and the rest.
std::pair<unsigned, std::string_view> take_byte(std::string_view text);

// The text up to the first LF and the text after it (all of it and nothing when there is none).
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text);

// Writes bytes to a file, creating its folders; aborts when it cannot (the harness is broken then).
void write_bytes(const fs::path& path, std::string_view bytes);

// A file's bytes; aborts when it cannot be read (the harness is broken then).
std::string read_bytes(const fs::path& path);

// Empties a folder, creating it when missing.
void reset_folder(const fs::path& path);

// Ends the run with a report when a property the program promises does not hold.
void require(bool holds, const char* what);

}  // namespace zrt::fuzz
