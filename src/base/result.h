#pragma once

#include "base/json.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zrt {

// What a command's promise rejects with: a Portuguese text, or an error record
// for the few command families that answer one.
struct Failure {
    Json value;

    // The failure as plain text (a record is dumped as compact JSON).
    std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

inline Failure fail(std::string text) { return Failure{Json(std::move(text))}; }
inline Failure fail_record(Json record) { return Failure{std::move(record)}; }

// A value or the error that stopped it. `E` is `Failure` except where a caller needs more than
// the text (the backend's errors carry their code and status).
template <class T, class E = Failure>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : m_value(std::in_place_index<1>, std::move(failure)) {}
    // An error of another type that converts to this one (a backend error to its sentence).
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, E> && !std::is_convertible_v<F, T> &&
                 std::is_convertible_v<F, E>)
    Result(F&& failure) : m_value(std::in_place_index<1>, E(std::forward<F>(failure))) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // What ZRT_TRY yields.
    T release_value() { return std::get<0>(std::move(m_value)); }

    const E& failure() const { return std::get<1>(m_value); }
    std::string error() const {
        if constexpr (std::is_same_v<E, Failure>)
            return failure().text();
        else
            return failure().message;
    }

private:
    std::variant<T, E> m_value;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E failure) : m_failure(std::move(failure)), m_ok(false) {}
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, E> && std::is_convertible_v<F, E>)
    Result(F&& failure) : m_failure(E(std::forward<F>(failure))), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    void release_value() {}
    const E& failure() const { return m_failure; }
    std::string error() const {
        if constexpr (std::is_same_v<E, Failure>)
            return m_failure.text();
        else
            return m_failure.message;
    }

private:
    E m_failure{};
    bool m_ok = true;
};

inline Result<void> success() { return {}; }

}  // namespace zrt

// The value of a Result, or an early return of its failure from the enclosing function:
// `auto text = ZRT_TRY(read_file(p));`, or `ZRT_TRY(write_file(p, text));` for Result<void>.
// A statement expression (a GNU extension that g++ and clang accept), like Ladybird's TRY.
#define ZRT_TRY(expr)                                                \
    ({                                                               \
        auto&& zrt_try_result_ = (expr);                             \
        if (!zrt_try_result_) return zrt_try_result_.failure();      \
        std::move(zrt_try_result_).release_value();                  \
    })
