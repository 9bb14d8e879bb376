// Memory: blocks of the operating system's heap.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "host/kernel.h"
#include "host/kernel/os_memory.h"

namespace {

// Past PTRDIFF_MAX, pointer differences inside a block overflow; only a 32-bit process can ask.
constexpr bool blockTooLarge(uint32_t size) {
    constexpr uint64_t largest = std::numeric_limits<std::ptrdiff_t>::max();
    return uint64_t{size} > largest;
}

}  // namespace

extern "C" void *kernelAlloc(uint32_t size) {
    if (blockTooLarge(size)) return nullptr;
    return kernel::os::allocateBlock(size);
}

extern "C" void kernelFree(void *block) { kernel::os::freeBlock(block); }
