#include "services/tool_run.h"

#include "base/text.h"

#include <sys/stat.h>

namespace zrt::services {

namespace {

void reach_start_point([[maybe_unused]] const ToolRun& run, [[maybe_unused]] int point) {
#ifdef ZRT_TEST_HOOKS
    if (run.at_start_point) run.at_start_point(point);
#endif
}

std::string last_non_blank_line(std::string_view text) {
    std::string last;
    for (std::string_view line : platform::split_output_lines(text)) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty()) last = std::move(trimmed);
    }
    return last;
}

}  // namespace

Result<fs::path> find_executable(const products::Product& product, const ToolTexts& texts) {
    auto package = payload_dir(product);
    if (!package) return fail(texts.missing_package);
    fs::path executable = *package / product.helper;
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0) return fail(texts.missing_executable);
    // A package unpacked without modes would leave the executable unrunnable.
    std::error_code ec;
    fs::permissions(executable, fs::perms(0755), fs::perm_options::replace, ec);
    return executable;
}

Result<void> run_tool(const ToolRun& run) {
    const ToolTexts& texts = run.texts;
    const Registration& registration = run.registration;
    auto cancel_requested = [&] { return registration.cancel_flag && registration.cancel_flag->load(); };
    auto executable = ZRT_TRY(find_executable(*run.product, texts));
    if (cancel_requested()) return fail(texts.cancelled);

    reach_start_point(run, 1);
    // Taken before the child starts, so a run refused here starts no process.
    std::optional<platform::ChildSlot::Reservation> reservation =
        registration.slot ? registration.slot->reserve() : std::optional<platform::ChildSlot::Reservation>();
    std::shared_ptr<platform::ChildProcess> child;
    if (registration.slot) {
        if (!reservation) return fail(texts.busy);
        // A cancel that set the flag before the slot was taken found no child to kill: seen here.
        // One that comes later reaches the slot, which then refuses or kills the child.
        if (cancel_requested()) return fail(texts.cancelled);
        reach_start_point(run, 2);
        auto spawned = reservation->spawn(executable, run.arguments);
        if (!spawned) {
            if (reservation->cancelled() || cancel_requested()) return fail(texts.cancelled);
            return fail(texts.cannot_start + spawned.error());
        }
        child = std::move(*spawned);
    } else {
        reach_start_point(run, 2);
        auto spawned = platform::ChildProcess::spawn(executable, run.arguments);
        if (!spawned) return fail(texts.cannot_start + spawned.error());
        child = std::move(*spawned);
        if (registration.set) {
            registration.set->add(child);
            // A cancel between the start and the registration could not reach this child.
            if (cancel_requested()) child->kill();
        }
    }
    reach_start_point(run, 3);

    auto output = platform::read_tool_output(*child, run.grammar, run.handlers);
    // Awaited outside any lock and still registered: a cancel meanwhile reaches this child, and a
    // kill after it was reaped goes through its pidfd, to nobody. A slot's reservation keeps the
    // slot taken until the child is reaped, so another run still finds it busy.
    auto status = child->wait();
    bool registered = !registration.set || registration.set->remove(child.get());
    bool cancelled = cancel_requested() || (reservation && reservation->cancelled());

    switch (run.verdict) {
    case Verdict::DoneLine:
        if (output.done) return success();
        if (output.error) return fail(*output.error);
        if (status.success()) return fail(texts.failed);
        return fail(texts.cancelled);
    case Verdict::ErrorLine:
        if (cancelled) return fail(texts.cancelled);
        if (output.error) return fail(*output.error);
        // A run whose entry a cancel took away did not end as it should either.
        if (!status.success() || !registered) return fail(texts.failed);
        return success();
    case Verdict::ExitStatus:
        if (cancelled) return fail(texts.cancelled);
        if (status.success()) return success();
        if (output.error) return fail(*output.error);
        if (auto last = last_non_blank_line(child->stderr_tail()); !last.empty()) return fail(last);
        return fail(texts.failed);
    }
    return fail(texts.failed);
}

Result<ToolCapture> capture_tool(const ToolRun& run) {
    auto executable = ZRT_TRY(find_executable(*run.product, run.texts));
    auto child = platform::ChildProcess::spawn(executable, run.arguments);
    if (!child) return fail(run.texts.cannot_start + child.error());
    ToolCapture capture;
    capture.out = lossy_utf8((*child)->read_rest());
    capture.status = (*child)->wait();
    capture.err = lossy_utf8((*child)->stderr_tail());
    // The first error line decides, even when the executable then exits with 0.
    for (std::string_view line : platform::split_output_lines(capture.out)) {
        auto parsed = platform::classify_tool_line(line, run.grammar);
        if (parsed.kind == platform::ToolLine::Kind::Error) return fail(std::string(parsed.text));
    }
    return capture;
}

}  // namespace zrt::services
