// Memory on Windows. The alignment is asked for explicitly: mingw's max_align_t is 8 or 16
// depending on which header came first, so malloc's promise is not one to lean on.
#include <malloc.h>
#include <windows.h>

#include "host/kernel/last_error.h"
#include "host/kernel/os_memory.h"

namespace kernel::os {

void *allocateBlock(std::size_t size) {
    void *block = _aligned_malloc(size == 0 ? 1 : size, kBlockAlignment);
    if (block == nullptr) keepOutOfMemory();
    return block;
}

void keepOutOfMemory() { keepLastError(ERROR_NOT_ENOUGH_MEMORY); }

void freeBlock(void *block) { _aligned_free(block); }

}  // namespace kernel::os
