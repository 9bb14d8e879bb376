// Memory on POSIX systems: blocks of the C heap.
#include <cerrno>
#include <cstdlib>

#include "host/kernel/last_error.h"
#include "host/kernel/os_memory.h"

namespace kernel::os {

static_assert(alignof(std::max_align_t) >= kBlockAlignment, "malloc's blocks are aligned enough");

void *allocateBlock(std::size_t size) {
    // malloc(0) may return null, which the caller would take for a failure.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) keepOutOfMemory();
    return block;
}

void keepOutOfMemory() { keepLastError(ENOMEM); }

void freeBlock(void *block) { std::free(block); }

}  // namespace kernel::os
