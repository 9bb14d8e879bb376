// The operating system's memory as the kernel hands it out: one implementation per platform.
#ifndef PNMFILTER_HOST_KERNEL_OS_MEMORY_H
#define PNMFILTER_HOST_KERNEL_OS_MEMORY_H

#include <cstddef>

namespace kernel::os {

// Every block is aligned for any sample type a host or the module keeps in it.
inline constexpr std::size_t kBlockAlignment = 16;

// A block of at least one byte; null, with the reason kept as the last error, when there is no
// memory.
void *allocateBlock(std::size_t size);
void freeBlock(void *block);
// Keeps "no memory", in the system's own words, as the last error.
void keepOutOfMemory();

}  // namespace kernel::os

#endif
