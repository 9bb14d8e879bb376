// The writes of one open file, gathered so that a save of one call per row makes one system
// call per kWriteBufferSize bytes. The bytes sit just after the descriptor's offset.
#ifndef PNMFILTER_HOST_KERNEL_WRITE_BUFFER_H
#define PNMFILTER_HOST_KERNEL_WRITE_BUFFER_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace kernel {

inline constexpr std::size_t kWriteBufferSize = 256 * 1024;

class WriteBuffer {
public:
    std::size_t pending() const { return size_; }
    std::size_t room() const { return kWriteBufferSize - size_; }
    const std::byte *bytes() const { return bytes_.get(); }

    // false, with nothing taken, when the bytes do not fit or no memory can be had for them.
    bool append(const std::byte *in, std::size_t count) {
        if (count > room()) return false;
        if (!bytes_) {
            bytes_.reset(new (std::nothrow) std::byte[kWriteBufferSize]);
            if (!bytes_) return false;
        }
        std::memcpy(bytes_.get() + size_, in, count);
        size_ += count;
        return true;
    }

    void drop() { size_ = 0; }

private:
    // Allocated on the first small write: a file that is only read never needs it.
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace kernel

#endif
