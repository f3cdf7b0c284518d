#pragma once

#include "base/json.h"

#include <string>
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

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_value(std::in_place_index<1>, std::move(failure)) {}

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

    const Failure& failure() const { return std::get<1>(m_value); }
    std::string error() const { return failure().text(); }

private:
    std::variant<T, Failure> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return m_failure; }
    std::string error() const { return m_failure.text(); }

private:
    Failure m_failure;
    bool m_ok = true;
};

inline Result<void> success() { return {}; }

}  // namespace zrt

// Early return of a failed Result<...>: `ZRT_TRY(write_file(p, text));`
#define ZRT_TRY(expr)                                   \
    do {                                                \
        if (auto zrt_try_result_ = (expr); !zrt_try_result_) \
            return zrt_try_result_.failure();           \
    } while (0)
