// A block of kernel memory that is freed when it goes out of scope, so that every path of an entry
// point releases what it allocated, in the reverse order of allocation.
#ifndef PNMFILTER_FILTER_KERNEL_BLOCK_H
#define PNMFILTER_FILTER_KERNEL_BLOCK_H

#include <cstdint>
#include <utility>

#include "host/kernel.h"

namespace flt {

class KernelBlock {
public:
    KernelBlock() = default;
    explicit KernelBlock(uint32_t size) : block_(kernelAlloc(size)) {}
    KernelBlock(KernelBlock &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    KernelBlock &operator=(KernelBlock &&other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    KernelBlock(const KernelBlock &) = delete;
    KernelBlock &operator=(const KernelBlock &) = delete;
    ~KernelBlock() {
        if (block_ != nullptr) kernelFree(block_);
    }

    explicit operator bool() const { return block_ != nullptr; }
    void *get() const { return block_; }
    uint8_t *bytes() const { return static_cast<uint8_t *>(block_); }

private:
    void *block_ = nullptr;
};

}  // namespace flt

#endif
