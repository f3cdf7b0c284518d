/*
 * Answers where the editor keeps its models, projects, engine and host script, and gathers those
 * answers into one status. A fixed table drives the model side: lookups by id, download addresses,
 * file paths and the status list are read from its rows. Folders are computed again on each call,
 * so a changed environment variable shows at once. Nothing here creates a folder or file.
 */
#include "editor/editor.h"

#include "base/text.h"
#include "ops/ops.h"
#include "platform/paths.h"
#include "products/products.h"
#include "services/tool_run.h"

#include "editor/internal.h"

#include <sstream>

#include <sys/stat.h>

namespace zrt::editor {

namespace {

// Ids are the lookup keys and the first match wins, so each must stay unique. The transcription
// flag also picks which account the download address uses.
constexpr EditorModel models_table[] = {
    {.id = "turbo", .file = "ggml-large-v3-turbo-q5_0.bin", .repository = "whisper.cpp",
     .what = "Transcrição (recomendada)", .mb = 574, .transcription = true},
    {.id = "small", .file = "ggml-small-q5_1.bin", .repository = "whisper.cpp",
     .what = "Transcrição leve (PC sem placa de vídeo)", .mb = 190, .transcription = true},
    {.id = "llm", .file = "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", .repository = "Qwen3-4B-Instruct-2507-GGUF",
     .what = "Notas das falas (escolhe os melhores trechos)", .mb = 2497, .transcription = false},
};

// The public hub the models come from, and the accounts that publish them there.
constexpr std::string_view hub_base_url = "https://huggingface.co";
constexpr std::string_view hub_transcription_owner = "ggerganov";
constexpr std::string_view hub_language_owner = "unsloth";

}  // namespace

bool is_regular(const fs::path& path) {
    // stat follows links, so a link to a model counts as the model; a missing path, a dangling
    // link or a folder answers false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The view points into static storage and stays valid for the whole run.
std::span<const EditorModel> editor_models() { return models_table; }

const EditorModel* find_model(std::string_view id) {
    for (const auto& model : models_table)
        if (model.id == id) return &model;
    return nullptr;
}

ModelHub model_hub() {
#ifdef ZRT_TEST_HOOKS
    // End-to-end runs point a whole program at a loopback hub.
    if (auto text = platform::env_or_empty("ZRT_TEST_MODEL_HUB"); !text.empty()) {
        // Three words split by white space; a missing word leaves its field empty.
        std::istringstream words(text);
        ModelHub hub;
        words >> hub.base_url >> hub.transcription_owner >> hub.language_owner;
        return hub;
    }
#endif
    return {std::string(hub_base_url), std::string(hub_transcription_owner), std::string(hub_language_owner)};
}

std::string model_url(const EditorModel& model) {
    auto hub = model_hub();
    const std::string& owner = model.transcription ? hub.transcription_owner : hub.language_owner;
    // For "small" this gives the base, the transcription owner, then
    // whisper.cpp/resolve/main/ggml-small-q5_1.bin.
    return hub.base_url + "/" + owner + "/" + std::string(model.repository) + "/resolve/main/" + std::string(model.file);
}

fs::path editor_dir() { return services::tool_dir(products::zyrncut); }

fs::path models_dir() {
    // A non-empty variable replaces the whole folder, with no "modelos" added below it.
    if (auto chosen = platform::env_or_empty("ZRT_EDITOR_MODELS"); !chosen.empty()) return fs::path(chosen);
    return editor_dir() / "modelos";
}

fs::path projects_dir() { return editor_dir() / "projetos"; }

std::optional<fs::path> model_file_path(std::string_view id) {
    const auto* model = find_model(id);
    if (!model) return std::nullopt;
    return models_dir() / model->file;
}

std::optional<fs::path> engine_dir() { return services::payload_dir(products::zyrncut); }

Result<fs::path> engine_path() { return services::find_executable(products::zyrncut, engine_texts()); }

std::optional<fs::path> davinci_script_path() {
    fs::path scripts = ops::find_resolve_utility_dir().parent_path();
    if (scripts.empty()) return std::nullopt;
    return scripts / "Edit" / "Editor - Montar no DaVinci.lua";
}

std::vector<ModelEntry> build_model_list() {
    std::vector<ModelEntry> list;
    fs::path dir = models_dir();
    // Rows keep the table's order. Each one tests the disk and takes the running-downloads lock
    // for a moment, so the list is a snapshot and not one consistent instant.
    for (const auto& model : models_table)
        list.push_back({std::string(model.id), std::string(model.what), model.mb, is_regular(dir / model.file),
                        model_download_running(model.id)});
    return list;
}

EditorStatus editor_status() {
    EditorStatus status;
    if (auto dir = engine_dir()) status.downloaded = ops::read_payload_version(*dir);
    status.models = build_model_list();
    status.projects = path_text(projects_dir());
    if (auto script = davinci_script_path()) {
        std::error_code ec;
        // symlink_status does not follow the link, so a script installed as a link counts even
        // when its target is gone; an error reads as absent.
        status.scripts = fs::exists(fs::symlink_status(*script, ec));
    }
    status.full_mp4 = false;
    return status;
}

}  // namespace zrt::editor
