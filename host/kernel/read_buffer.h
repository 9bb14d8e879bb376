// The read-ahead of one open file. It remembers the bytes of the last fill, consumed or not, so
// that a seek back into them needs no system call.
#ifndef PNMFILTER_HOST_KERNEL_READ_BUFFER_H
#define PNMFILTER_HOST_KERNEL_READ_BUFFER_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "host/kernel/os_file.h"

namespace kernel {

inline constexpr std::size_t kReadBufferSize = 64 * 1024;

class ReadBuffer {
public:
    // Bytes of the last fill that the caller has not read yet.
    std::size_t unread() const { return end_ - next_; }
    // Bytes of the last fill; they sit just before the descriptor's offset.
    std::size_t filled() const { return end_; }

    std::size_t take(std::byte *out, std::size_t count) {
        const std::size_t n = count < unread() ? count : unread();
        if (n > 0) std::memcpy(out, bytes_.get() + next_, n);
        next_ += n;
        return n;
    }

    // index counts from the start of the last fill, up to filled().
    void moveTo(std::size_t index) { next_ = index; }

    void drop() { next_ = end_ = 0; }

    // Drops the contents and gives the memory back, for a file that is closed.
    void release() {
        drop();
        bytes_.reset();
    }

    // False when no memory can be had for the bytes; the caller then reads past the buffer.
    bool reserve() {
        if (!bytes_) bytes_.reset(new (std::nothrow) std::byte[kReadBufferSize]);
        return bytes_ != nullptr;
    }

    // Replaces the contents with one read: the bytes read, 0 at end of file, -1 on failure. The
    // buffer must be reserved.
    std::ptrdiff_t refill(int fd) {
        drop();
        const std::ptrdiff_t got = os::readSome(fd, bytes_.get(), kReadBufferSize);
        if (got > 0) end_ = static_cast<std::size_t>(got);
        return got;
    }

    // Reads count bytes, or what the file has, into out, and the bytes after them into the
    // buffer, in one system call where the system can: the bytes read into both, 0 at end of
    // file, -1 on failure. The buffer must be reserved.
    std::ptrdiff_t readPast(int fd, std::byte *out, std::size_t count) {
        drop();
        const std::ptrdiff_t got = os::readSomeSplit(fd, out, count, bytes_.get(), kReadBufferSize);
        if (got > static_cast<std::ptrdiff_t>(count)) end_ = static_cast<std::size_t>(got) - count;
        return got;
    }

private:
    // Allocated on the first small read: a file that is only written never needs it.
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace kernel

#endif
