/*
 * Turns a list of file operations into the text of a job file and back. job_text checks the paths
 * first and then builds the JSON; parse_job has DuplicateKeyCheck listen during the parse, then
 * checks the shape and last the paths. Wrong shapes, repeated keys and bad paths all get the same
 * short refusal from parse_job, while a syntax error keeps the text of parse_json.
 */
#include "ops/ops.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "ops/internal.h"
#include "platform/paths.h"

#include <set>

namespace zrt::ops {

namespace {

constexpr std::string_view not_a_job = "not a job";

// Notices a known key given twice in the job object or in one of its operations: the parser
// itself keeps the last value silently.
class DuplicateKeyCheck {
public:
    // The parser calls this with the nesting depth: root keys come at 1, an operation object opens
    // at 2, inside the root and its array, and its keys come at 3. Returning true keeps the value
    // in the result; false would drop it.
    bool operator()(int depth, nlohmann::json::parse_event_t event, Json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // Starts afresh for each operation, so `dst` in two operations is fine and only a repeat
        // within one counts.
        if (event == Event::object_start && depth == 2) m_op_keys.clear();
        if (event != Event::key) return true;
        auto key = parsed.get<std::string>();
        if (depth == 1) {
            m_root_key = key;
            if ((key == "ops" || key == "result_path") && !m_root_keys.insert(key).second) m_duplicate = true;
        } else if (depth == 3 && m_root_key == "ops") {
            if ((key == "src" || key == "dst") && !m_op_keys.insert(key).second) m_duplicate = true;
        }
        return true;
    }
    bool duplicate() const { return m_duplicate; }

private:
    std::set<std::string> m_root_keys;
    std::set<std::string> m_op_keys;
    // The latest root key, which tells keys inside `ops` from equally deep ones under an unknown
    // key.
    std::string m_root_key;
    bool m_duplicate = false;
};

}  // namespace

Result<std::string> job_text(const Job& job) {
    auto check = [](const std::string& path) -> Result<void> {
        // Must come before dump, which throws on text that is not valid UTF-8.
        if (!is_valid_utf8(path)) return fail("caminho com texto inválido: " + path_text(fs::path(path)));
        if (!is_plain_absolute_path(path)) return fail("caminho inválido: " + path_text(fs::path(path)));
        return success();
    };
    Json ops = Json::array();
    for (const auto& op : job.ops) {
        if (op.src) ZRT_TRY(check(*op.src));
        ZRT_TRY(check(op.dst));
        Json entry = Json::object();
        // A removal is written as an explicit null, which parse_job reads the same way as an
        // absent `src`.
        entry["src"] = op.src ? Json(*op.src) : Json(nullptr);
        entry["dst"] = op.dst;
        ops.push_back(std::move(entry));
    }
    ZRT_TRY(check(job.result_path));
    Json root = Json::object();
    root["ops"] = std::move(ops);
    root["result_path"] = job.result_path;
    return root.dump();
}

Result<Job> parse_job(std::string_view text) {
    DuplicateKeyCheck duplicates;
    // std::ref makes the parser report to this very object; a copy would collect the repeats where
    // the check below could not see them.
    const Json root = ZRT_TRY(parse_json(text, std::ref(duplicates)));
    if (duplicates.duplicate() || !root.is_object()) return fail(std::string(not_a_job));
    auto ops = root.find("ops");
    auto result_path = root.find("result_path");
    if (ops == root.end() || !ops->is_array() || result_path == root.end() || !result_path->is_string())
        return fail(std::string(not_a_job));
    Job job;
    job.result_path = result_path->get<std::string>();
    for (const auto& item : *ops) {
        if (!item.is_object()) return fail(std::string(not_a_job));
        auto dst = item.find("dst");
        if (dst == item.end() || !dst->is_string()) return fail(std::string(not_a_job));
        FileOp op;
        op.dst = dst->get<std::string>();
        if (auto src = item.find("src"); src != item.end() && !src->is_null()) {
            if (!src->is_string()) return fail(std::string(not_a_job));
            op.src = src->get<std::string>();
        }
        job.ops.push_back(std::move(op));
    }
    // Root would resolve a relative path against its own working folder, and a NUL would cut
    // the path short where the system reads it.
    if (!is_plain_absolute_path(job.result_path)) return fail(std::string(not_a_job));
    for (const auto& op : job.ops)
        if (!is_plain_absolute_path(op.dst) || (op.src && !is_plain_absolute_path(*op.src)))
            return fail(std::string(not_a_job));
    return job;
}

}  // namespace zrt::ops
