#include <sys/mman.h>

#include <cstdint>

#include "tools/pixbuf_loader/pixel_memory.h"

namespace pixbuf_loader {
namespace {

// The size of a large page on the machines the loader runs on; where pages are otherwise, the
// mapping still works, only without the gain.
constexpr size_t kLargePage = size_t{2} << 20;

size_t roundedUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

// A large page must start at a multiple of its size: the mapping takes one page more than the
// rounded size and gives back the ends around the aligned part. The rounded size is what
// unmapPixels unmaps.
guchar *mapPixels(size_t bytes, gpointer *mapped) {
    *mapped = nullptr;
    // Below one large page there is nothing to gain, and a whole one would be mostly waste.
    if (bytes < kLargePage) return static_cast<guchar *>(g_try_malloc0(bytes));
    if (bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
    const size_t size = roundedUp(bytes, kLargePage);
    void *whole = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) return nullptr;
    auto *start = static_cast<uint8_t *>(whole);
    const size_t head = roundedUp(reinterpret_cast<uintptr_t>(start), kLargePage) -
                        reinterpret_cast<uintptr_t>(start);
    if (head > 0) munmap(start, head);
    if (kLargePage - head > 0) munmap(start + head + size, kLargePage - head);
    auto *pixels = start + head;
    // Only a hint: where large pages are off, the pages come one by one as before. The end that
    // fills no whole large page keeps small pages, so the pixels take no more than their size.
    madvise(pixels, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
    *mapped = GSIZE_TO_POINTER(size);
    return pixels;
}

void unmapPixels(guchar *pixels, gpointer mapped) {
    if (mapped == nullptr) {
        g_free(pixels);
    } else {
        munmap(pixels, GPOINTER_TO_SIZE(mapped));
    }
}

}  // namespace pixbuf_loader
