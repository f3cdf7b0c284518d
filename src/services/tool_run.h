#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "platform/tool_output.h"
#include "products/products.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way a family runs its tool's executable: found through the catalogue in the product's
// payload folder, started, registered so that a cancel reaches it, its lines read by the family's
// grammar, awaited, and its end turned into the family's answer.
namespace zrt::services {

namespace fs = std::filesystem;

// `<data dir>/<the product's folder name>`: path arithmetic only, nothing is created or tested.
fs::path tool_dir(const products::Product& product);

// The unpacked package under `<data dir>/downloads/<product id>` written last (staging folders
// skipped), or nothing.
std::optional<fs::path> find_latest_download(std::string_view product_id);

// The product's payload folder: its newest download, else the folder its variable names when set
// and not empty, else nothing.
std::optional<fs::path> payload_dir(const products::Product& product);

// What a family answers for each way a run can fail, word for word its own.
struct ToolTexts {
    std::string missing_package{};     // no payload folder
    std::string missing_executable{};  // the payload folder lacks the executable
    std::string cannot_start{};        // the lead of the system's text when the executable cannot start
    std::string busy{};                // the family's slot holds another run
    std::string cancelled{};           // the run was cancelled
    std::string failed{};              // an end that is not the family's success, without an error line
};

// Which of a run's signs decides its answer.
enum class Verdict {
    // A done line succeeds; else the kept error line; else an exit with 0 (the executable stopped
    // early) is `failed` and any other end `cancelled`.
    DoneLine,
    // A cancel, then the kept error line (even after an exit with 0), then any end but exit 0 (`failed`).
    ErrorLine,
    // A cancel; an exit with 0 succeeds whatever was printed; else the kept error line, the last
    // non-blank line of standard error, `failed`.
    ExitStatus,
};

// Where a run's child is registered so that a cancel reaches it, with the cancel flag of its family
// beside it: a family's one slot (a run is refused while another holds it) or its set (runs side by
// side). None: nothing can cancel the run.
struct Registration {
    platform::ChildSlot* slot = nullptr;
    platform::ChildSet* set = nullptr;
    const std::atomic<bool>* cancel_flag = nullptr;  // a cancel that came before the start is honoured

    Registration() = default;
    Registration(platform::JobFamily<platform::ChildSlot>& family)
        : slot(&family.children()), cancel_flag(&family.cancel_flag()) {}
    Registration(platform::JobFamily<platform::ChildSet>& family)
        : set(&family.children()), cancel_flag(&family.cancel_flag()) {}
    // A slot without a flag: killing its child is the only cancel.
    Registration(platform::ChildSlot& only_slot) : slot(&only_slot) {}
};

struct ToolRun {
    const products::Product* product = nullptr;
    std::vector<std::string> arguments{};
    platform::LineGrammar grammar{};
    platform::LineHandlers handlers{};
    Registration registration{};
    Verdict verdict = Verdict::ErrorLine;
    ToolTexts texts{};
#ifdef ZRT_TEST_HOOKS
    // Called at the points of the start: 1 before the slot is taken, 2 before the child starts, 3
    // once it runs.
    std::function<void(int point)> at_start_point{};
#endif
};

// The product's executable in its payload folder, made runnable (0755; a failure to change the
// mode is ignored). Fails with `missing_package` or `missing_executable`.
Result<fs::path> find_executable(const products::Product& product, const ToolTexts& texts);

// Runs the executable to its end while its lines are read and reported. Fails with the texts the
// verdict picks, with `busy` while another run holds the slot, or with `cannot_start` and the
// system's text.
Result<void> run_tool(const ToolRun& run);

// A run to its end, unregistered, whose whole output is kept.
struct ToolCapture {
    std::string out;  // standard output as text (bytes that are not UTF-8 replaced)
    std::string err;  // the tail of standard error, as text
    platform::ExitStatus status;
};

// Runs the executable to its end and keeps its output. Fails with the text of its first error
// line (whatever its exit), or with `cannot_start` and the system's text; the exit status is the
// caller's to judge.
Result<ToolCapture> capture_tool(const ToolRun& run);

}  // namespace zrt::services
