// Memory: blocks of the operating system's heap, each block's size noted in a table, so that a
// host can check what it is handed against what it expects.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include "host/kernel.h"
#include "host/kernel/never_destroyed.h"
#include "host/kernel/os_memory.h"

namespace {

// Past PTRDIFF_MAX, pointer differences inside a block overflow; only a 32-bit process can ask.
constexpr bool blockTooLarge(uint32_t size) {
    constexpr uint64_t largest = std::numeric_limits<std::ptrdiff_t>::max();
    return uint64_t{size} > largest;
}

class BlockTable {
public:
    // False when there is no memory to note it in.
    bool add(const void *block, uint32_t size) {
        const std::lock_guard guard(lock_);
        try {
            sizes_.emplace(block, size);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    void remove(const void *block) {
        const std::lock_guard guard(lock_);
        sizes_.erase(block);
    }

    int64_t sizeOf(const void *block) const {
        const std::lock_guard guard(lock_);
        const auto found = sizes_.find(block);
        return found == sizes_.end() ? -1 : int64_t{found->second};
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<const void *, uint32_t> sizes_;
};

BlockTable &blocks() { return kernel::neverDestroyed<BlockTable>(); }

}  // namespace

extern "C" void *kernelAlloc(uint32_t size) {
    if (blockTooLarge(size)) return nullptr;
    void *block = kernel::os::allocateBlock(size);
    if (block == nullptr) return nullptr;
    if (!blocks().add(block, size)) {
        kernel::os::freeBlock(block);
        kernel::os::keepOutOfMemory();
        return nullptr;
    }
    return block;
}

extern "C" void kernelFree(void *block) {
    if (block == nullptr) return;
    blocks().remove(block);
    kernel::os::freeBlock(block);
}

extern "C" int64_t kernelBlockSize(const void *block) {
    return block == nullptr ? -1 : blocks().sizeOf(block);
}
