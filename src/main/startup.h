#pragma once

#include "base/result.h"
#include "platform/elevator.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zrt::main {

// The position of the first argument equal to `--elevated-op` (byte for byte), if any.
std::optional<size_t> find_elevated_switch(const std::vector<std::string>& args);

// The arguments from `position` to the end (possibly none).
std::vector<std::string> elevated_op_arg(const std::vector<std::string>& args, size_t position);

// The web view's local-file scope, as the start-up hook sees it.
class LocalFileScope {
public:
    virtual ~LocalFileScope() = default;
    virtual Result<void> allow_directory(const std::filesystem::path& dir, bool recursive) = 0;
};

// The start-up hook: creates the footage logger's cache folder and allows it, recursively, in the
// local-file scope. Every failure is ignored.
void setup_app(LocalFileScope& scope);

}  // namespace zrt::main
