#include "launcher/launcher.h"

#include "platform/paths.h"
#include "products/products.h"
#include "products/site.h"

namespace zrt::launcher {

namespace {

// Opens one of the maker's pages by key; "link desconhecido" for a key not in the table.
Result<void> open_link(std::string which) {
    auto url = products::site_link(which);
    if (!url) return fail("link desconhecido");
    return platform::open_url(*url);
}

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    command<ExecClass::Immediate, &open_link>("open_link", "which"),
    command<ExecClass::Immediate, []() -> Result<Json> { return products::page_catalogue(); }>("product_catalogue"),
    command<ExecClass::Runtime, &launcher_update_check>("launcher_update_check"),
    command<ExecClass::Runtime, &launcher_update_install>("launcher_update_install"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::launcher
