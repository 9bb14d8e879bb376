// Large bitmaps are asked for in huge pages where the system offers them: a 4096 x 4096 image
// otherwise costs thousands of page faults, more than decoding it.
#include "tools/pnmhost/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace pnmhost {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void *allocatePixels(std::size_t bytes) {
    if (bytes < kHugePage) return std::malloc(bytes == 0 ? 1 : bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *block = std::aligned_alloc(kHugePage, rounded);
    // Only advice: without huge pages the block works the same.
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void freePixels(void *block) { std::free(block); }

}  // namespace pnmhost
