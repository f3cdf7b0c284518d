/*
 * Gives tests throwaway folders, environment variables that are put back, and whole-file reads and
 * writes. Both guard classes act in their constructor and undo it in their destructor, so nested
 * ScopedEnv objects for one variable must end in reverse order.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zrt::testing {

TempDir::TempDir() {
    auto base = std::filesystem::temp_directory_path() / "zrt-test-XXXXXX";
    std::string pattern = base.string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer and m_path is taken only
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights, without which the entries could not be
    // removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before setenv can invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path binary_dir() {
    const char* dir = std::getenv("ZRT_TEST_BINARY_DIR");
    return dir ? dir : ZRT_TEST_BINARY_DIR_DEFAULT;
}

std::filesystem::path source_dir() {
    const char* dir = std::getenv("ZRT_SOURCE_DIR");
    return dir ? dir : ZRT_SOURCE_DIR_DEFAULT;
}

}  // namespace zrt::testing
