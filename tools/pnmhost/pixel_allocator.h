// Memory for a bitmap's pixels. Large bitmaps are asked for in huge pages where the system offers
// them: a 4096 x 4096 image otherwise costs thousands of page faults, more than decoding it.
#ifndef PNMHOST_PIXEL_ALLOCATOR_H
#define PNMHOST_PIXEL_ALLOCATOR_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace pnmhost {

template <typename T>
struct PixelAllocator {
    using value_type = T;

    static constexpr size_t kHugePage = size_t{2} << 20;

    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U> &) {}

    T *allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        void *block = nullptr;
        if (bytes >= kHugePage) {
            const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            block = std::aligned_alloc(kHugePage, rounded);
            // Only advice: without huge pages the block works the same.
            if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
        } else {
            block = std::malloc(bytes == 0 ? 1 : bytes);
        }
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T *>(block);
    }

    void deallocate(T *block, size_t) { std::free(block); }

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
