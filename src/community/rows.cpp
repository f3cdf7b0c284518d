/*
 * Builds the table that exposes the community and Lumora functions to the window by name. Each row
 * pairs a function with its command name and argument names, listed in parameter order, so a
 * changed signature needs its row changed too. The two save rows go through lambdas that supply
 * the dialog callback, which keeps the saving code independent of the dialog service.
 */
#include "community/community.h"

#include "services/dialogs.h"

namespace zrt::community {

namespace {

using services::command;
using services::ExecClass;

// Lumora's save dialogs, shown by the window's dialog service.
std::optional<std::string> ask_lumora_save_path(const SavePrompt& prompt) {
    std::vector<services::dialogs::Filter> filters;
    // Without a filter the list stays empty and the dialog gets no type restriction from here.
    if (prompt.filter) filters.push_back({prompt.filter->label, {prompt.filter->extension}});
    return services::dialogs::save_file(prompt.title, prompt.proposed_name, std::move(filters));
}

const services::Command commands[] = {
    // Community
    command<ExecClass::Blocking, &community_products>("community_products"),
    command<ExecClass::Blocking, &community_reviews>("community_reviews", "product"),
    command<ExecClass::Blocking, &community_save_review>("community_save_review", "product", "rating", "title", "body", "name"),
    command<ExecClass::Blocking, &community_suggest>("community_suggest", "kind", "message"),
    command<ExecClass::Blocking, &community_my_suggestions>("community_my_suggestions"),

    // Lumora 3D studio
    command<ExecClass::Blocking, &lm_session>("lm_session"),
    command<ExecClass::Blocking, &lm_rest>("lm_rest", "method", "path", "body", "prefer"),
    command<ExecClass::Blocking, &lm_storage>("lm_storage", "op", "path", "data", "contentType"),
    command<ExecClass::Blocking, [](std::string name, std::string data) {
        return save_lumora_file(name, std::move(data), ask_lumora_save_path);
    }>("lm_save_file", "name", "data"),
    command<ExecClass::Blocking, [](std::string name, std::string data) {
        return save_lumora_video(name, std::move(data), ask_lumora_save_path);
    }>("lm_save_video", "name", "data"),
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const services::Command> rows() { return commands; }

}  // namespace zrt::community
