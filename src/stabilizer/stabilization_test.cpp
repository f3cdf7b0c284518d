/*
 * Makes a small video of a stabilized range and answers its path with values read from the plan. A
 * test writes its parameters, obtains a plan by measuring or by re-solving the last one, renders
 * the video from that plan and then reads the plan back. Remembering the last measured clip and
 * range lets a change of parameters skip the measurement. One lock covers these steps, since tests
 * share the folder and the remembered key.
 */
#include "stabilizer/stabilizer.h"

#include "base/files.h"
#include "base/guarded.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "products/products.h"
#include "services/tool_run.h"

#include <atomic>
#include <mutex>

namespace zrt::stabilizer {

namespace {

// The clip and range of the last good measurement in the test folder ("<path>|<from>|<to>").
Guarded<std::string>& test_key() {
    static Guarded<std::string> key;
    return key;
}

// Numbers the videos from 0 in each process, so tests in one session get different paths.
std::atomic<std::uint64_t>& test_seq() {
    static std::atomic<std::uint64_t> seq{0};
    return seq;
}

// The folder holds one params.json and one plan.json: one test at a time uses them.
std::mutex& test_folder_lock() {
    static std::mutex lock;
    return lock;
}

void delete_old_videos(const fs::path& folder) {
    std::error_code ec;
    // Gathered first and removed afterwards, so the folder is not changed while it is being
    // walked; a read error ends the list quietly.
    std::vector<fs::path> old;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lossy_utf8(it->path().filename().string()).starts_with("test_")) old.push_back(it->path());
    for (const auto& entry : old) fs::remove_all(entry, ec);
}

}  // namespace

fs::path stabilization_test_dir() { return services::tool_dir(products::decupador) / "cache" / "stabtest"; }

Result<Json> run_stabilization_test(const std::string& path, std::int64_t from, std::int64_t to,
                                    const std::string& params, const fs::path& folder, const TestProgressFn& progress) {
    stabilizer_jobs().cancel_flag() = false;
    std::lock_guard hold(test_folder_lock());
    (void)create_dirs(folder);
    fs::path params_file = folder / "params.json";
    fs::path plan = folder / "plan.json";
    ZRT_TRY(write_file_atomic(params_file, params));

    std::string key = path + "|" + std::to_string(from) + "|" + std::to_string(to);
    std::error_code ec;
    // The parameters are not part of the key, so changing them alone re-solves: after
    // `a.mov|0|100` succeeded, `a.mov|0|200` measures again. The key lives in memory, so the first
    // test of a process measures even if a plan.json is there.
    bool measured = test_key().with_lock([&](const std::string& last) { return last == key; }) && fs::exists(plan, ec);
    if (measured) {
        ZRT_TRY(run_szrender_sync({"resolve", "--plan", plan.string(), "--params", params_file.string()}));
    } else {
        // Forgotten before the old plan goes, so a failed or cancelled measurement cannot leave a
        // key that vouches for a missing or partial plan.
        test_key().with_lock([](std::string& last) { last.clear(); });
        fs::remove(plan, ec);
        ZRT_TRY(run_szrender({"plan", path, "--from", std::to_string(from), "--to", std::to_string(to), "--params",
                              params_file.string(), "--out", plan.string()},
                             [&](std::int64_t done, std::int64_t total) {
                                 if (progress) progress(0, done, total);
                             }));
        test_key().with_lock([&](std::string& last) { last = key; });
    }

    delete_old_videos(folder);
    fs::path video = folder / ("test_" + std::to_string(test_seq()++) + ".mp4");
    auto made = run_szrender({"proxy", path, "--plan", plan.string(), "--out", video.string(), "--maxw", "640"},
                             [&](std::int64_t done, std::int64_t total) {
                                 if (progress) progress(1, done, total);
                             });
    if (!made) {
        // `proxy` came with version 1.1.0 of the executable; older ones call it unknown.
        if (made.error().find("desconhecido") != std::string::npos)
            return fail("Atualize o Stabilizer na aba dele para testar aqui (o teste chegou na versão 1.1.0).");
        return made.failure();
    }

    auto text = ZRT_TRY(read_file(plan));
    auto values = ZRT_TRY(parse_json(text));
    // A missing value becomes null, so the answer has the same keys whatever the plan holds.
    auto copied = [&](const char* key_name) -> Json {
        if (!values.is_object()) return nullptr;
        auto it = values.find(key_name);
        return it == values.end() ? Json(nullptr) : *it;
    };
    Json result = Json::object();
    for (const char* key_name : {"attenuation", "crop", "from", "reliability", "reliable", "to"})
        result[key_name] = copied(key_name);
    result["video"] = lossy_utf8(video.string());
    return result;
}

}  // namespace zrt::stabilizer
