#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

#include <unistd.h>

namespace zrt {

// Adopts a C handle and frees it with the given function. Construction never adds a reference:
// for a floating GObject call g_object_ref_sink first and say so.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const { Free(p); }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GChars = Owned<gchar, g_free>;

// A file descriptor closed when its holder goes; -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the held descriptor (its close error is lost: use close() where it matters) and holds `fd`.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

    // Closes now and answers close(2)'s own result (0, or -1 with errno set); holds none after.
    int close() { return m_fd >= 0 ? ::close(release()) : 0; }

private:
    int m_fd = -1;
};

// Runs `fn` when the scope ends, however it ends, unless dismissed first.
template <class Fn>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Fn fn) : m_fn(std::move(fn)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (m_armed) m_fn();
    }
    void dismiss() { m_armed = false; }

private:
    Fn m_fn;
    bool m_armed = true;
};

}  // namespace zrt
