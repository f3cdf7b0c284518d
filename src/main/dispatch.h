#pragma once

#include "base/json.h"
#include "base/result.h"
#include "services/command.h"

#include <functional>
#include <span>
#include <string_view>

namespace zrt::main {

// The one answer of a call: the success value, or the failure the page's promise rejects with.
using Answer = std::function<void(Result<Json>)>;

// Every command, in catalogue order.
std::span<const services::Command> command_table();
const services::Command* find_command(std::string_view name);

// Finds the command and starts it in its class. False when the name is not a command (the caller
// then answers "Command <name> not found"); otherwise the call has been or will be answered once.
// The arguments are moved into the command; given as a constant they are copied, once their depth
// has been found safe to copy.
bool dispatch_command(std::string_view name, Json&& args, Answer answer);
bool dispatch_command(std::string_view name, const Json& args, Answer answer);

// Starts one command in its class: decodes the arguments, runs the body, answers once.
void run_command(const services::Command& cmd, Json args, Answer answer);

// dispatch_command plus the rejection of an unknown name: what the window's bridge calls.
void handle_call(std::string_view name, Json&& args, Answer answer);
void handle_call(std::string_view name, const Json& args, Answer answer);

}  // namespace zrt::main
