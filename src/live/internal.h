#pragma once

// The live folder's own helpers: frames, number readers, the activity folder's places and the
// bounded wait on a worker thread.

#include "live/live.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zrt::live {

// Sends the 4-byte little-endian length and the payload as one buffer, after partial writes and
// interrupted writes alike. Fails with "envio falhou: …" or, past the deadline, the no-answer text.
Result<void> write_request_frame(int fd, std::string_view payload, Deadline deadline);

// Reads one frame: 4 bytes of length, refused above the reply limit before anything more is read,
// then the payload, which must end with `marker`. Fails with "leitura falhou: …", "resposta grande
// demais", "resposta incompleta" or, past the deadline, the no-answer text.
Result<std::string> read_reply_frame(int fd, std::string_view marker, Deadline deadline);

// Whole-text number readers; none for anything else.
std::optional<std::uint64_t> read_u64(std::string_view text);  // digits, an optional leading "+"
std::optional<std::uint32_t> read_u32(std::string_view text);
std::optional<std::int64_t> read_i64(std::string_view text);   // digits, an optional sign
std::optional<double> read_f64(std::string_view text);         // decimal or exponent form, inf, nan

// Where a package without a download may lie. A user's program takes only the folder beside
// itself: a copy made with administrator rights must never take its source from wherever the
// program was started, or from a development tree. Test builds also try "payload" in the current
// folder and the development tree's.
enum class PayloadSources { BesideTheProgramOnly, WithDevelopmentTree };
std::vector<fs::path> payload_candidates(const fs::path& beside, PayloadSources sources);

// Full Unicode lower-casing of UTF-8 text.
std::string lower_case(std::string_view text);

// The value of `key`, or none.
const std::string* find_value(const KvMap& map, const std::string& key);

fs::path instances_dir();
fs::path status_dir();
fs::path logs_dir();

// The wait for After Effects: `normal`, unless a test shortened it.
std::chrono::milliseconds ae_wait(std::chrono::milliseconds normal);

// Runs `body` on a plain thread of its own, which is not joined, and waits for its answer until
// the deadline handed to it. No answer by then gives the no-answer text; an answer that comes
// later is thrown away. The body bounds its own reads and writes by the same deadline.
template <class T, class Body>
Result<T> answer_within(std::chrono::milliseconds wait, Body body) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    std::thread([promise, deadline, body = std::move(body)]() mutable {
        try {
            promise->set_value(body(deadline));
        } catch (...) {
            // No answer: the caller's wait gives the no-answer text.
        }
    }).detach();
    if (answer.wait_until(deadline) != std::future_status::ready) return fail(std::string(no_answer_text));
    try {
        return answer.get();
    } catch (...) {
        return fail(std::string(no_answer_text));
    }
}

}  // namespace zrt::live
