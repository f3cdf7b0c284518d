#pragma once

#include "account/account.h"
#include "account/download.h"
#include "base/result.h"
#include "products/products.h"
#include "services/command.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// A product's plug-ins in the hosts: installed from its downloaded package, removed, and compared
// with the package's copies.
namespace zrt::account {

namespace fs = std::filesystem;

struct HostState {
    std::string name;
    std::string state;

    bool operator==(const HostState&) const = default;
};

struct PluginStatus {
    std::string downloaded;  // the payload's version, "?" when unreadable, empty without a payload
    std::vector<HostState> hosts;
    bool resolve_found = false;
};

template <class J>
void to_json(J& j, const HostState& h) {
    j = J{{"name", h.name}, {"state", h.state}};
}

template <class J>
void to_json(J& j, const PluginStatus& s) {
    J hosts = J::array();
    for (const auto& h : s.hosts) hosts.push_back(h);
    j = J{{"downloaded", s.downloaded}, {"hosts", std::move(hosts)}, {"resolve_found", s.resolve_found}};
}

// Copies the tool's plug-ins from `package` into every host found, as one elevated job.
Result<std::string> install_plugins(const products::Product& tool, const fs::path& package);

// Removes the tool's plug-ins from every host, as one elevated job.
Result<std::string> remove_plugins(const products::Product& tool);

// Each host's copy of the tool's plug-in against the payload's. Never fails.
PluginStatus plugin_status(const products::Product& tool);

// The install state of one plug-in target against its package copy.
std::string install_state(const fs::path& installed, const fs::path& package);

// Downloads the tool's newest package, then installs its plug-ins: "<message> (versão <version>)".
Result<std::string> download_and_install_tool(const Backend& backend, const products::Product& tool);

// Installs the product's plug-ins from its newest release: the backend settings first, then
// download_and_install_tool.
Result<std::string> install_tool(const products::Product& tool);

// The state, install and uninstall commands of each product with plug-ins, so a table row binds the
// product directly: `&plugin_state<products::datamosh>`.
template <const products::Product& P>
Result<PluginStatus> plugin_state() { return plugin_status(P); }
template <const products::Product& P>
Result<std::string> plugin_install() { return install_tool(P); }
template <const products::Product& P>
Result<std::string> plugin_uninstall() { return remove_plugins(P); }

// The rows of every product with plug-ins: `<prefix>_state`, `_install`, `_download` and `_uninstall`.
template <const products::Product& P>
constexpr std::array<services::Command, 4> plugin_rows() {
    using services::command;
    using services::ExecClass;
    using services::product_command;
    return {
        command<ExecClass::Blocking, &plugin_state<P>>(product_command<P, "_state">()),
        command<ExecClass::Blocking, &plugin_install<P>>(product_command<P, "_install">()),
        command<ExecClass::Blocking, &package_download<P>>(product_command<P, "_download">()),
        command<ExecClass::Blocking, &plugin_uninstall<P>>(product_command<P, "_uninstall">()),
    };
}

}  // namespace zrt::account
