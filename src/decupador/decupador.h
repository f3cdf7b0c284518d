#pragma once

#include "base/json.h"
#include "base/result.h"
#include "platform/process.h"
#include "services/command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The footage logger's native side: clip analysis through the package's analyzer with a cache
// keyed by content, viewer stills and thumbnails, the folder scan and the export file.
namespace zrt::decupador {

namespace fs = std::filesystem;

// Where the logger's events go: the window's bridge in the program, a recorder in tests. A failure
// to deliver is the sink's own business.
using EventFn = std::function<void(std::string_view name, Json payload)>;

// The newest downloaded version folder of the package, else `$ZRT_DECUPADOR_PAYLOAD` when set and
// not empty, else nothing.
std::optional<fs::path> decupador_payload_dir();

// `<package>/dcanalyze`, made executable first. Fails with "Baixe o Decupador primeiro (botão
// Baixar)." without a package and "pacote do Decupador incompleto: falta o analisador" when the
// file is not there.
Result<fs::path> analyzer_path();

// `<data dir>/Decupador/cache`, created first (mode 0777); a failure to create it is ignored.
fs::path decupador_cache_dir();

// "<size>:<mtime in whole seconds>", "0:0" when the metadata cannot be read. Never fails.
std::string file_fingerprint(const fs::path& path);

// The cache key of one clip: 24 lower-case hexadecimal digits over the clip path as sent, its
// fingerprint, `every`, and the fingerprints of the analyzer and of `scene.bin` beside it.
std::string analysis_key(const std::string& clip, std::int64_t every, const fs::path& analyzer);

// Standard Base64 of a whole file, or nothing when it cannot be read.
std::optional<std::string> read_file_base64(const fs::path& path);

// The outcome of one clip, the payload of `dc-clip`. Either `error` is empty and `analysis` and
// `thumbs` are set, or `error` is set and the four others are empty and `cached` false.
struct ClipResult {
    std::string path;
    std::optional<std::string> analysis;
    std::optional<std::string> poster;
    std::optional<std::string> thumbs;
    std::optional<std::string> proxy;
    std::optional<std::string> error;
    bool cached = false;
};

Json to_json(const ClipResult& result);

// The analyzer's arguments for one clip (`scene`: `scene.bin` beside it, when that is a file).
std::vector<std::string> analyze_arguments(const std::string& clip, std::int64_t every, const fs::path& cache,
                                           const std::string& key, const std::optional<fs::path>& scene);

// One clip: from the cache when its analysis file there reads as JSON, otherwise through one run
// of the analyzer, which reports `dc-progress` to `events`. Every failure is carried in the result.
ClipResult analyze_one_clip(const std::string& clip, std::int64_t every, const EventFn& events);

// Sample step 1 to 120 and 1 to 4 workers.
std::int64_t clamp_every(std::int64_t every);
std::uint64_t clamp_jobs(std::uint64_t jobs);

// Exactly `jobs` worker threads take the clips in list order and report each as `dc-clip`;
// returns once all of them have ended. Clears the cancel flag first.
void analyze_clips(const std::vector<std::string>& paths, std::int64_t every, std::uint64_t jobs,
                   const EventFn& events);

// The body of `dc_analyze`: clamps, analyzes, then sends `dc-finished`.
void run_analysis_task(const std::vector<std::string>& paths, std::int64_t every, std::uint64_t jobs,
                       const EventFn& events);

// The running analyzers and the analysis cancel flag.
platform::JobFamily<platform::ChildSet>& analysis_jobs();

// Sets the cancel flag and kills every running analyzer; answers at once.
void cancel_analysis();
Result<void> dc_cancel();

// A full-resolution still of one frame as Base64 JPEG. Each request has its own still file, so two
// requests at once never answer each other's picture. Fails with the analyzer lookup's text, the
// system's text when it cannot be started, the text of its first `error` line, or the system's
// text for a still that was not written.
Result<std::string> extract_viewer_frame(const std::string& clip, std::int64_t frame, std::int64_t max_width);

// One thumbnail of an analyzed clip as Base64 JPEG. Fails with "pasta de miniaturas inválida" for a
// folder that is not directly inside the cache, and "miniatura não encontrada".
Result<std::string> read_thumbnail(const std::string& folder, std::int64_t index);

// The video file extensions of the folder scan and of the clip picker.
const std::vector<std::string>& video_extensions();

// The video files under a folder (links followed, each folder entered once, `._` files skipped),
// in byte order; the walk stops between folders once more than 5000 were found.
std::vector<std::string> scan_video_folder(const fs::path& root);

// Writes the export whole, through a temporary sibling and a rename. Fails with "não consegui
// gravar: " and the system's text.
Result<void> write_export_file(const fs::path& path, std::string_view content);

// Removes everything in the cache folder: "<n> arquivos de análise apagados.", or the system's
// text when the folder cannot be listed.
Result<std::string> clear_analysis_cache();

// `dc_state`: {"downloaded": the package's version, "?" when unreadable, "" without a package}.
Result<Json> decupador_status();

// The footage logger's rows of the command table.
std::span<const services::Command> rows();

}  // namespace zrt::decupador
