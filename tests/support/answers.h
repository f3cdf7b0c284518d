#pragma once

#include "main/dispatch.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace zrt::testing {

// Calls a command as the page would and waits for its one answer.
inline Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    main::handle_call(name, args, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("no answer from " + std::string(name));
    return future.get();
}

// Starts a call without waiting for its answer.
inline std::future<Result<Json>> start_call(std::string name, Json args = Json::object()) {
    return std::async(std::launch::async, [name = std::move(name), args = std::move(args)] { return call(name, args); });
}

// Waits (10 s at most) until a started call answers.
template <class Future>
bool answered(Future& future) {
    return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// The rejection text of a call, or "<resolved>" when it succeeded.
inline std::string rejection_of(std::string_view name, const Json& args = Json::object()) {
    auto r = call(name, args);
    return r ? std::string("<resolved>") : r.error();
}

}  // namespace zrt::testing
