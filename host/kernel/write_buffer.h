// The writes of one open file, gathered so that a save of one call per row makes one system
// call per kWriteBufferSize bytes. The bytes sit just after the descriptor's offset, and each
// gathering ends on a multiple of kWriteBufferSize in the file: a save that starts with a short
// header then writes whole pages, which the system copies fastest.
#ifndef PNMFILTER_HOST_KERNEL_WRITE_BUFFER_H
#define PNMFILTER_HOST_KERNEL_WRITE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace kernel {

inline constexpr std::size_t kWriteBufferSize = 256 * 1024;

class WriteBuffer {
public:
    std::size_t pending() const { return size_; }
    // What the buffer takes before its end reaches the next multiple of kWriteBufferSize.
    std::size_t room() const { return limit_ - size_; }
    const std::byte *bytes() const { return bytes_.get(); }

    // Whether the buffer knows the file offset of its first byte.
    bool placed() const { return start_ >= 0; }
    // The file offset where the next gathering starts; only while nothing is pending.
    void placeAt(int64_t offset) {
        start_ = offset;
        limit_ = kWriteBufferSize - static_cast<std::size_t>(offset % kWriteBufferSize);
    }
    // The descriptor moved elsewhere: the next write asks where it stands.
    void forgetPlace() { start_ = -1; }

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

    // The pending bytes are written out (or lost): the next gathering starts after them.
    void drop() {
        if (placed()) placeAt(start_ + static_cast<int64_t>(size_));
        size_ = 0;
    }

    // Bytes written past the buffer, straight from the caller, while nothing was pending.
    void skip(std::size_t count) {
        if (placed()) placeAt(start_ + static_cast<int64_t>(count));
    }

private:
    // Allocated on the first small write: a file that is only read never needs it.
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t size_ = 0;
    int64_t start_ = -1;
    std::size_t limit_ = kWriteBufferSize;
};

}  // namespace kernel

#endif
