#include "launcher/launcher.h"

#include "platform/paths.h"
#include "products/products.h"

namespace zrt::launcher {

namespace {

using services::command;
using services::ExecClass;

const services::Command commands[] = {
    command<ExecClass::Immediate, [](std::string which) { return site_link_url(which); }>("open_link", "which"),
    command<ExecClass::Immediate, []() -> Result<Json> { return products::page_catalogue(); }>("product_catalogue"),
    command<ExecClass::Runtime, &launcher_update_check>("launcher_update_check"),
    command<ExecClass::Runtime, &launcher_update_install>("launcher_update_install"),
};

}  // namespace

std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::launcher
