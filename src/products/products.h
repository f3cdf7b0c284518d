#pragma once

#include "base/json.h"

#include <span>
#include <string_view>

namespace zrt::products {

enum class Plugins { None, Ofx, AfterEffectsAndOfx };

// One product of the maker: the one place its names and identifiers are written down.
struct Product {
    std::string_view id{};              // product id: downloads, the backend, the page
    std::string_view label{};           // the name messages show
    std::string_view name{};            // <data dir>/<name>; plug-in bundles <name>.plugin, <name>.ofx.bundle
    std::string_view folder{};          // <data dir>/<folder> instead, for a product whose folder is not its name
    Plugins plugins = Plugins::None;
    bool clears_empty_bundle = false;   // a removal may take away its bundle folder once left empty
    std::string_view helper{};          // the command-line executable inside the payload folder
    std::string_view preset_format{};   // `format` of the tool's preset files
    std::string_view payload_env{};     // variable that may name an unpacked package
    std::string_view command_prefix{};  // its commands' and events' prefix: "dm" in dm_state and dm-progress
    // The command that tells the version on this computer (`<prefix>_state` unless named here), and
    // the field of its answer that holds it; no field: no version to read yet.
    std::string_view state_command{};
    std::string_view version_field{};
};

inline constexpr Product relayo{.id = "relayo", .label = "Relayo", .name = "Relayo",
                                .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                .state_command = "get_state", .version_field = "payload_version"};
inline constexpr Product datamosh{.id = "datamosh", .label = "Datamosh", .name = "Datamosh",
                                  .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                  .helper = "dmrender", .preset_format = "hvk-datamosh-preset",
                                  .payload_env = "ZRT_DATAMOSH_PAYLOAD", .command_prefix = "dm",
                                  .version_field = "downloaded"};
inline constexpr Product zyrncamera{.id = "zyrncamera", .label = "Dovedu Zud", .name = "ZyrnCamera",
                                    .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                    .helper = "zcrender", .preset_format = "hvk-zyrncamera-preset",
                                    .payload_env = "ZRT_ZYRNCAMERA_PAYLOAD", .command_prefix = "zc",
                                    .version_field = "downloaded"};
inline constexpr Product zyrnshift{.id = "zyrnshift", .label = "Timeshift", .name = "ZyrnShift",
                                   .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                   .helper = "zsrender", .preset_format = "hvk-zyrnshift-preset",
                                   .payload_env = "ZRT_ZYRNSHIFT_PAYLOAD", .command_prefix = "zs",
                                   .version_field = "downloaded"};
inline constexpr Product zyrnblob{.id = "zyrnblob", .label = "Blob", .name = "ZyrnBlob",
                                  .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                  .helper = "zbrender", .preset_format = "hvk-zyrnblob-preset",
                                  .payload_env = "ZRT_ZYRNBLOB_PAYLOAD", .command_prefix = "zb",
                                  .version_field = "downloaded"};
inline constexpr Product rastrel{.id = "rastrel", .label = "Scanline", .name = "Rastrel",
                                 .plugins = Plugins::AfterEffectsAndOfx, .clears_empty_bundle = true,
                                 .helper = "crrender", .preset_format = "hvk-rastrel-preset",
                                 .payload_env = "ZRT_RASTREL_PAYLOAD", .command_prefix = "cr",
                                 .version_field = "downloaded"};
inline constexpr Product decupador{.id = "decupador", .label = "Decupador", .name = "Decupador",
                                   .helper = "dcanalyze", .payload_env = "ZRT_DECUPADOR_PAYLOAD",
                                   .command_prefix = "dc", .version_field = "downloaded"};
inline constexpr Product stabilizer{.id = "stabilizer", .label = "Stabilizer", .name = "Stabilizer",
                                    .plugins = Plugins::Ofx, .helper = "szrender",
                                    .preset_format = "hvk-stabilizer-params", .payload_env = "ZRT_STABILIZER_PAYLOAD",
                                    .command_prefix = "sz", .version_field = "downloaded"};
// The automatic editor keeps its files in <data dir>/editor and has no local version to compare yet.
inline constexpr Product zyrncut{.id = "zyrncut", .label = "Editor", .name = "zyrncut", .folder = "editor",
                                 .helper = "edrender", .payload_env = "ZRT_EDITOR_PAYLOAD", .command_prefix = "ed"};

// Every product, in the order the update pop-up lists them.
inline constexpr const Product* catalogue[] = {&relayo,   &datamosh,  &zyrncamera, &zyrnshift, &zyrnblob,
                                               &rastrel,  &decupador, &stabilizer, &zyrncut};
constexpr std::span<const Product* const> all() { return catalogue; }

// The five effect studios, whose screens and commands are built alike.
inline constexpr const Product* effect_studios[] = {&zyrncamera, &zyrnshift, &zyrnblob, &rastrel, &datamosh};

// The product with this id (exact bytes), or null.
const Product* find(std::string_view id);

// The product whose folder and bundle name is `name` (exact bytes), or null.
const Product* find_by_name(std::string_view name);

// The command that tells the product's version on this computer.
std::string state_command(const Product& product);

// What the page reads: [{id, label, state_command, version_field}] for every product whose
// version on this computer can be read, in the pop-up's order.
Json page_catalogue();

}  // namespace zrt::products
