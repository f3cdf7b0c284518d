#pragma once

#include "base/json.h"
#include "base/result.h"
#include "products/products.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The vocabulary of the command table: a row names its command, its class, its body and the keys
// its arguments are decoded from. Each feature builds its own rows with `command<>`.
namespace zrt::services {

enum class ExecClass { Immediate, Runtime, Blocking };

inline constexpr size_t max_command_keys = 8;

struct Command;
// Decodes the call's arguments and gives the body ready to run, or the argument failure. Texts and
// JSON values are moved out of `args`, never copied: a call may carry a file of hundreds of MiB.
using PrepareFn = Result<std::function<Result<Json>()>> (*)(const Command&, Json args);

struct Command {
    std::string_view name;
    ExecClass exec_class;
    std::array<std::string_view, max_command_keys> keys{};
    std::array<bool, max_command_keys> optional{};
    size_t key_count = 0;
    PrepareFn prepare = nullptr;

    std::span<const std::string_view> declared_keys() const { return {keys.data(), key_count}; }
};

namespace detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

template <class T> struct result_value;
template <class T> struct result_value<Result<T>> { using type = T; };

// A record may decode itself (`static Result<T> from_arg(const Json&)`) with its own reasons.
template <class T>
concept DecodesItself = requires(const Json& j) {
    { T::from_arg(j) } -> std::same_as<Result<T>>;
};

[[noreturn]] void throw_type_error(const char* expected, const Json& value);

// Decodes one value, moving texts and JSON values out of it; throws the JSON library's exceptions,
// whose text is the reason.
template <class T>
T decode_value(Json& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return std::move(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!value.is_number_integer()) throw_type_error("an integer", value);
        if constexpr (std::is_signed_v<T>) {
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max()))
                throw_type_error("an integer in range", value);
            auto v = value.get<std::int64_t>();
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                throw_type_error("an integer in range", value);
            return static_cast<T>(v);
        } else {
            // A JSON value built in the program may hold a non-negative count as a signed number.
            if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) throw_type_error("a non-negative integer", value);
            auto v = value.get<std::uint64_t>();
            if (v > std::numeric_limits<T>::max()) throw_type_error("an integer in range", value);
            return static_cast<T>(v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        return value.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return value.get<std::string>();  // throws the library's reason
        return std::move(value.get_ref<std::string&>());
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) throw_type_error("an array", value);
        T out;
        out.reserve(value.size());
        for (auto& item : value) out.push_back(decode_value<typename T::value_type>(item));
        return out;
    } else {
        return value.get<T>();
    }
}

std::string missing_key_reason(const Command& cmd, std::string_view key);
Failure argument_failure(const Command& cmd, std::string_view key, const std::string& reason);

template <class T>
Result<T> decode_arg(const Command& cmd, Json& args, std::string_view key) {
    Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) value = &*it;
    }
    if constexpr (is_optional<T>::value) {
        if (!value || value->is_null()) return T{};
        return T{ZRT_TRY(decode_arg<typename T::value_type>(cmd, args, key))};
    } else {
        if (!value) return argument_failure(cmd, key, missing_key_reason(cmd, key));
        if constexpr (DecodesItself<T>) {
            auto decoded = T::from_arg(*value);
            if (!decoded) return argument_failure(cmd, key, decoded.error());
            return decoded;
        } else {
            try {
                return decode_value<T>(*value);
            } catch (const nlohmann::json::exception& e) {
                return argument_failure(cmd, key, e.what());
            }
        }
    }
}

template <class T>
Json to_answer(T&& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, Json>) {
        return std::forward<T>(value);
    } else if constexpr (is_optional<V>::value) {
        if (!value) return nullptr;
        return to_answer(*std::forward<T>(value));
    } else {
        Json j = std::forward<T>(value);
        return j;
    }
}

template <class R>
Result<Json> to_answer_result(Result<R>&& result) {
    if (!result) return result.failure();
    if constexpr (std::is_void_v<R>) {
        return Json(nullptr);
    } else {
        return to_answer(std::move(result).value());
    }
}

template <auto Body, class... Args, size_t... I>
Result<std::function<Result<Json>()>> prepare_call(const Command& cmd, Json& args, std::index_sequence<I...>) {
    std::tuple<std::optional<std::decay_t<Args>>...> decoded;
    std::optional<Failure> failure;
    // Declared order; the first failure decides the answer.
    (
        [&] {
            if (failure) return;
            auto r = decode_arg<std::decay_t<Args>>(cmd, args, cmd.keys[I]);
            if (!r)
                failure = r.failure();
            else
                std::get<I>(decoded).emplace(std::move(*r));
        }(),
        ...);
    if (failure) return *failure;
    return std::function<Result<Json>()>(
        [values = std::make_shared<decltype(decoded)>(std::move(decoded))]() -> Result<Json> {
            return to_answer_result(Body(std::move(*std::get<I>(*values))...));
        });
}

// A captureless lambda is read through the function pointer it converts to.
template <class Fn>
struct body_traits : body_traits<decltype(+std::declval<Fn>())> {};
template <class R, class... Args>
struct body_traits<R (*)(Args...)> {
    using result = R;
    static constexpr size_t arity = sizeof...(Args);
    template <auto Body>
    static Result<std::function<Result<Json>()>> prepare(const Command& cmd, Json args) {
        return prepare_call<Body, Args...>(cmd, args, std::index_sequence_for<Args...>{});
    }
    template <size_t I>
    static constexpr bool optional_at() {
        return is_optional<std::decay_t<std::tuple_element_t<I, std::tuple<Args...>>>>::value;
    }
};

}  // namespace detail

// One row of the table: the body's parameter types decide how each key is decoded. The body is a
// function, a function template's instance (`&account::plugin_state<products::datamosh>`) or a
// captureless lambda.
template <ExecClass C, auto Body, class... Keys>
constexpr Command command(std::string_view name, Keys... keys) {
    using traits = detail::body_traits<decltype(Body)>;
    static_assert(sizeof...(Keys) == traits::arity, "one key per parameter of the body");
    static_assert(sizeof...(Keys) <= max_command_keys);
    Command cmd{};
    cmd.name = name;
    cmd.exec_class = C;
    [[maybe_unused]] size_t i = 0;
    ((cmd.keys[i++] = std::string_view(keys)), ...);
    cmd.key_count = sizeof...(Keys);
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((cmd.optional[I] = traits::template optional_at<I>()), ...);
    }(std::make_index_sequence<sizeof...(Keys)>{});
    cmd.prepare = &traits::template prepare<Body>;
    return cmd;
}

// Text fixed at compile time, usable as a template argument (`product_command<P, "_state">`).
template <size_t N>
struct FixedText {
    char text[N]{};
    constexpr FixedText(const char (&source)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = source[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <const products::Product& P, FixedText Suffix>
inline constexpr auto joined_name = [] {
    std::array<char, P.command_prefix.size() + Suffix.view().size()> name{};
    size_t at = 0;
    for (char c : P.command_prefix) name[at++] = c;
    for (char c : Suffix.view()) name[at++] = c;
    return name;
}();

}  // namespace detail

// The name of one of the product's commands: its prefix from the catalogue, then `Suffix`
// ("dm" and "_state": "dm_state"). The text lasts as long as the program.
template <const products::Product& P, FixedText Suffix>
constexpr std::string_view product_command() {
    return {detail::joined_name<P, Suffix>.data(), detail::joined_name<P, Suffix>.size()};
}

}  // namespace zrt::services
