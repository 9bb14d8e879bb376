// A std::allocator for a bitmap's pixels, on the blocks of pixel_memory.h.
#ifndef PNMHOST_PIXEL_ALLOCATOR_H
#define PNMHOST_PIXEL_ALLOCATOR_H

#include <cstddef>
#include <new>
#include <utility>

#include "tools/pnmhost/pixel_memory.h"

namespace pnmhost {

template <typename T>
struct PixelAllocator {
    using value_type = T;

    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U> &) {}

    T *allocate(size_t count) {
        void *block = allocatePixels(count * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T *>(block);
    }

    void deallocate(T *block, size_t) { freePixels(block); }

    // resize() leaves pixels as they come: every row is written before it is read, and zeroing a
    // large bitmap first is a pass over all its memory.
    template <typename U>
    void construct(U *pixel) noexcept {
        ::new (static_cast<void *>(pixel)) U;
    }
    template <typename U, typename... Args>
    void construct(U *pixel, Args &&...args) {
        ::new (static_cast<void *>(pixel)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const PixelAllocator<U> &) const {
        return true;
    }
};

}  // namespace pnmhost

#endif
