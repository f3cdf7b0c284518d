#include "main/dispatch.h"

#include "account/account.h"
#include "community/community.h"
#include "decupador/decupador.h"
#include "editor/editor.h"
#include "fxkit/fxkit.h"
#include "launcher/launcher.h"
#include "live/live.h"
#include "scripts/scripts.h"
#include "stabilizer/stabilizer.h"

#include <vector>

namespace zrt::main {

namespace {

// Every command the page can call, joined from the rows each feature builds in its own folder.
std::vector<services::Command> join_rows() {
    using Rows = std::span<const services::Command>;
    const Rows features[] = {
        live::rows(),  launcher::rows(),  account::rows(), community::rows(), scripts::rows(),
        fxkit::rows(), stabilizer::rows(), decupador::rows(), editor::rows(),
    };
    std::vector<services::Command> table;
    for (Rows rows : features) table.insert(table.end(), rows.begin(), rows.end());
    return table;
}

}  // namespace

std::span<const services::Command> command_table() {
    static const std::vector<services::Command> table = join_rows();
    return table;
}

}  // namespace zrt::main
