#pragma once

#include <memory>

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

}  // namespace zrt
