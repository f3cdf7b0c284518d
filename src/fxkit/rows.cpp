/*
 * Builds, at compile time, the table that ties the effect studios' command names to the functions
 * that run them. Each studio gets a block of equal size from one template, in which only the
 * preview and render rows take another form for Datamosh. The blocks are then joined in catalogue
 * order, with the shared rows last.
 */
#include "fxkit/fxkit.h"

#include "account/plugins.h"
#include "fxkit/commands.h"

#include <array>
#include <utility>

namespace zrt::fxkit {

namespace {

using services::command;
using services::ExecClass;
using services::product_command;

// Four plugin rows plus eight of the studio's own. Keep it equal to the list in studio_rows: one
// row too many does not compile, but one too few leaves an empty row at the end.
constexpr size_t studio_row_count = 12;

// Datamosh blends two clips: its preview and render take both and their overlap.
template <const products::Product& P>
constexpr services::Command preview_row() {
    // The branch not taken is discarded, so each product binds just one function. The names follow
    // that function's parameter order, which the compiler cannot check: swapping "frame" and
    // "overlap" would still build.
    if constexpr (P.id == products::datamosh.id)
        return command<ExecClass::Blocking, &dm_preview_tool>(product_command<P, "_preview">(), "a", "b", "params",
                                                              "sets", "frame", "overlap", "maxw");
    else
        return command<ExecClass::Blocking, &fx_preview_tool<P>>(product_command<P, "_preview">(), "path", "params",
                                                                 "sets", "frame", "maxw");
}

// Splits like preview_row, but here "overlap" is the last name, after "format".
template <const products::Product& P>
constexpr services::Command render_row() {
    if constexpr (P.id == products::datamosh.id)
        return command<ExecClass::Blocking, &dm_render_job>(product_command<P, "_render">(), "a", "b", "params", "sets",
                                                            "out", "format", "overlap");
    else
        return command<ExecClass::Blocking, &fx_render_tool<P>>(product_command<P, "_render">(), "path", "params", "sets",
                                                                "out", "format");
}

// One studio's rows, named by its prefix in the catalogue.
template <const products::Product& P>
constexpr std::array<services::Command, studio_row_count> studio_rows() {
    auto plugins = account::plugin_rows<P>();
    return {
        plugins[0],
        plugins[1],
        plugins[2],
        plugins[3],
        command<ExecClass::Blocking, &tool_specs<P>>(product_command<P, "_specs">()),
        command<ExecClass::Blocking, &tool_probe<P>>(product_command<P, "_probe">(), "path"),
        preview_row<P>(),
        render_row<P>(),
        command<ExecClass::Blocking, &tool_presets<P>>(product_command<P, "_presets">()),
        command<ExecClass::Blocking, &tool_preset_save<P>>(product_command<P, "_preset_save">(), "name", "json"),
        command<ExecClass::Blocking, &tool_preset_delete<P>>(product_command<P, "_preset_delete">(), "name"),
        command<ExecClass::Blocking, &tool_preset_import<P>>(product_command<P, "_preset_import">()),
    };
}

// The rows the five studio screens share, under Datamosh's prefix, which they all call.
constexpr std::array shared_rows = {
    command<ExecClass::Blocking, &dm_preset_export>(product_command<products::datamosh, "_preset_export">(), "name",
                                                    "json"),
    command<ExecClass::Blocking, &dm_pick_video>(product_command<products::datamosh, "_pick_video">()),
    command<ExecClass::Blocking, &dm_pick_output>(product_command<products::datamosh, "_pick_output">(), "suggested",
                                                  "format"),
    command<ExecClass::Immediate, &dm_cancel>(product_command<products::datamosh, "_cancel">()),
    command<ExecClass::Immediate, &dm_open_folder>(product_command<products::datamosh, "_open_folder">(), "path"),
};

constexpr size_t studio_count = std::size(products::effect_studios);

// Every studio of the catalogue, then the shared rows.
constexpr auto all_rows = [] {
    // Sized exactly: five studios give 5 * 12 + 5 = 65 rows. A write past the end would stop the
    // build, because this runs as a constant expression.
    std::array<services::Command, studio_count * studio_row_count + shared_rows.size()> rows{};
    size_t at = 0;
    auto append = [&](const auto& some) {
        for (const auto& row : some) rows[at++] = row;
    };
    // The studio is a template argument, so its index must be a constant, which a loop variable is
    // not. The comma fold runs left to right and so keeps catalogue order.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (append(studio_rows<*products::effect_studios[I]>()), ...);
    }(std::make_index_sequence<studio_count>{});
    append(shared_rows);
    return rows;
}();

}  // namespace

std::span<const services::Command> rows() { return all_rows; }

}  // namespace zrt::fxkit
