/*
 * Routes a named call with JSON arguments to its command and returns the outcome through a
 * callback. The name is looked up and the nesting depth checked before anything runs; then the
 * arguments are decoded and the body runs where its class asks. Immediate commands answer before
 * the call returns, while the others answer from a spawned task or a blocking thread.
 */
#include "main/dispatch.h"

#include "base/json_parse.h"
#include "main/runtime.h"

#include <unordered_map>

namespace zrt::main {

const services::Command* find_command(std::string_view name) {
    static const auto index = [] {
        // The pointers stay valid because the table is a static vector built once. If two rows
        // share a name, emplace keeps the first.
        std::unordered_map<std::string_view, const services::Command*> map;
        for (const auto& cmd : command_table()) map.emplace(cmd.name, &cmd);
        return map;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

bool dispatch_command(std::string_view name, Json&& args, Answer answer) {
    const services::Command* cmd = find_command(name);
    if (!cmd) return false;
    // Copying or comparing a deeper value would recurse past the end of the stack.
    if (!within_json_depth(args)) {
        answer(fail(json_too_deep_text()));
        return true;
    }
    run_command(*cmd, std::move(args), std::move(answer));
    return true;
}

bool dispatch_command(std::string_view name, const Json& args, Answer answer) {
    if (!find_command(name)) return false;
    if (!within_json_depth(args)) {
        answer(fail(json_too_deep_text()));
        return true;
    }
    // The copy is a temporary, so this selects the moving overload and does not call itself.
    return dispatch_command(name, Json(args), std::move(answer));
}

void run_command(const services::Command& command, Json args, Answer answer) {
    // The task below captures this pointer, not a copy, so the command must outlive it, as rows of
    // the static table do.
    const services::Command* cmd = &command;
    if (cmd->exec_class == services::ExecClass::Immediate) {
        // Decoding and body both run on the caller's thread, which a slow Immediate command would
        // hold up.
        auto body = cmd->prepare(*cmd, std::move(args));
        if (!body) {
            answer(body.failure());
            return;
        }
        answer(run_guarded(*body));
        return;
    }

    spawn_task([cmd, args = std::move(args), answer = std::move(answer)]() mutable {
        auto prepared = cmd->prepare(*cmd, std::move(args));
        if (!prepared) {
            answer(prepared.failure());
            return;
        }
        if (cmd->exec_class == services::ExecClass::Runtime) {
            answer(run_guarded(*prepared));
            return;
        }
        // The worker is free from here; the body and its answer go on on a blocking thread.
        run_blocking(std::move(*prepared), std::move(answer));
    });
}

void handle_call(std::string_view name, Json&& args, Answer answer) {
    // The answer is copied into the call because it is needed again when the name is unknown.
    if (!dispatch_command(name, std::move(args), answer)) answer(fail("Command " + std::string(name) + " not found"));
}

void handle_call(std::string_view name, const Json& args, Answer answer) {
    if (!dispatch_command(name, args, answer)) answer(fail("Command " + std::string(name) + " not found"));
}

}  // namespace zrt::main
