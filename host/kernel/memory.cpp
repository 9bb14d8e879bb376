// Memory: blocks of the C heap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "host/kernel.h"

namespace {

// Past PTRDIFF_MAX, pointer differences inside a block overflow; only a 32-bit process can ask.
constexpr bool blockTooLarge(uint32_t size) {
    constexpr uint64_t largest = std::numeric_limits<std::ptrdiff_t>::max();
    return uint64_t{size} > largest;
}

}  // namespace

extern "C" void *kernelAlloc(uint32_t size) {
    if (blockTooLarge(size)) return nullptr;
    // malloc(0) may return null, which the caller would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

extern "C" void kernelFree(void *block) {
    std::free(block);
}
