#include "editor/editor.h"

#include "account/account.h"
#include "account/download.h"
#include "products/products.h"

namespace zrt::editor {

Result<std::string> ed_download() {
    auto backend = ZRT_TRY(account::require_backend());
    // The hosts get the scripts that assemble the new package's edits; their result is dropped.
    return account::download_tool_package(backend, products::zyrncut.id,
                                          [](const account::DownloadedPackage&) { (void)install_editor_scripts(); });
}

}  // namespace zrt::editor
