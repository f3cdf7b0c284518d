#pragma once

#include "base/result.h"
#include "base/text.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace zrt {
namespace fs = std::filesystem;
}  // namespace zrt

namespace zrt::platform {

// `$ZRT_DATA_DIR` when set, valid UTF-8 and not empty (unchanged, even when relative),
// else `<Application Support>/Halvenor`. Creates nothing; never fails.
fs::path data_dir();

// `<HOME>/Library/Application Support`; a missing or empty HOME leaves the relative
// `Library/Application Support`. Creates nothing; never fails.
fs::path app_support_dir();

// `$HOME`, or empty when unset or not valid UTF-8.
std::string home_dir();

// The variable's value, or the empty text when it is unset or not valid UTF-8.
std::string env_or_empty(const char* name);

// Opens an https address with the desktop's handler without waiting.
// Fails with "endereço inválido" for anything else, or the system's error text.
Result<void> open_url(std::string_view url);

// Fails unless the text is an absolute path without control characters (whether it exists is not
// looked at): "caminho inválido (precisa ser absoluto): <text>" or "caminho inválido: contém
// caractere de controle".
Result<void> check_local_path(std::string_view path);

// Opens an existing file or folder, named by an absolute path, with the desktop's handler without
// waiting. Fails with check_local_path's text, "caminho não encontrado: <path>", or the opener's.
Result<void> open_path(std::string_view path);

// Opens a folder with the desktop's handler without waiting: the folder `path` names, or, when it
// names anything else (a file, or nothing yet), the folder that holds it, so that no file is ever
// handed to its default application. Fails with check_local_path's text, or "caminho não
// encontrado: <folder>" when that folder is not there, or the opener's.
Result<void> open_folder(std::string_view path);

}  // namespace zrt::platform
