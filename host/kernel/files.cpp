// Files: descriptors behind handles, reads through the read-ahead, writes straight to the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "host/kernel.h"
#include "host/kernel/file_table.h"

namespace {

using kernel::OpenFile;

constexpr int32_t kFailure = -1;
constexpr int32_t kSeekCurrent = 1;
constexpr int32_t kSeekEnd = 2;
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

int openFlags(int32_t flags) {
    // KERNEL_OPEN_BINARY needs nothing: POSIX files have no text mode.
    int result = O_CLOEXEC;
    result |= (flags & KERNEL_OPEN_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (flags & KERNEL_OPEN_CREATE) result |= O_CREAT;
    if (flags & KERNEL_OPEN_TRUNCATE) result |= O_TRUNC;
    return result;
}

// Writable means read-write, or a saved image could not be loaded again; anything else is
// read-only. open(2) takes the umask off.
mode_t creationMode(int32_t permission) {
    return (permission & KERNEL_PERMISSION_WRITABLE) ? 0666 : 0444;
}

int openDescriptor(const char *path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct Transfer {
    std::size_t bytes = 0;
    bool failed = false;
};

// Bytes that made it before an error still count: the caller sees them as a short transfer.
int32_t transferResult(const Transfer &transfer) {
    if (transfer.bytes > 0) return static_cast<int32_t>(transfer.bytes);
    return transfer.failed ? kFailure : 0;
}

Transfer readDirect(int fd, std::byte *out, std::size_t count) {
    Transfer transfer;
    while (transfer.bytes < count) {
        const ssize_t got = ::read(fd, out + transfer.bytes, count - transfer.bytes);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            transfer.failed = true;
            break;
        }
        transfer.bytes += static_cast<std::size_t>(got);
    }
    return transfer;
}

Transfer writeDirect(int fd, const std::byte *in, std::size_t count) {
    Transfer transfer;
    while (transfer.bytes < count) {
        const ssize_t put = ::write(fd, in + transfer.bytes, count - transfer.bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            transfer.failed = true;
            break;
        }
        transfer.bytes += static_cast<std::size_t>(put);
    }
    return transfer;
}

Transfer readThroughBuffer(OpenFile &file, std::byte *out, std::size_t count) {
    Transfer transfer;
    transfer.bytes = file.buffer.take(out, count);
    while (transfer.bytes < count) {
        const std::size_t need = count - transfer.bytes;
        if (need >= kernel::kReadBufferSize) {
            // Once the descriptor moves on, the old fill no longer lies just before its offset.
            file.buffer.drop();
            const Transfer direct = readDirect(file.fd, out + transfer.bytes, need);
            transfer.bytes += direct.bytes;
            transfer.failed = direct.failed;
            break;
        }
        const ssize_t got = file.buffer.refill(file.fd);
        if (got <= 0) {
            transfer.failed = got < 0;
            break;
        }
        transfer.bytes += file.buffer.take(out + transfer.bytes, need);
    }
    return transfer;
}

// Puts the descriptor back where the caller stands. The fill goes too: the write may change it.
bool settleReadBuffer(OpenFile &file) {
    if (const std::size_t unread = file.buffer.unread(); unread > 0) {
        if (::lseek(file.fd, -static_cast<off_t>(unread), SEEK_CUR) < 0) return false;
    }
    file.buffer.drop();
    return true;
}

std::optional<int64_t> seekTarget(const OpenFile &file, int64_t descriptorOffset, int32_t offset,
                                  int32_t origin) {
    switch (origin) {
    case KERNEL_SEEK_START:
        return offset;
    case kSeekCurrent:
        return descriptorOffset - static_cast<int64_t>(file.buffer.unread()) + offset;
    case kSeekEnd: {
        struct stat status {};
        if (::fstat(file.fd, &status) != 0) return std::nullopt;
        return static_cast<int64_t>(status.st_size) + offset;
    }
    default:
        return std::nullopt;
    }
}

int32_t seek(OpenFile &file, int32_t offset, int32_t origin) {
    const off_t descriptorOffset = ::lseek(file.fd, 0, SEEK_CUR);
    if (descriptorOffset < 0) return kFailure;
    const std::optional<int64_t> target = seekTarget(file, descriptorOffset, offset, origin);
    if (!target || *target < 0 || *target > kMaxPosition) return kFailure;
    const int64_t fillStart = descriptorOffset - static_cast<int64_t>(file.buffer.filled());
    if (*target >= fillStart && *target <= descriptorOffset) {
        file.buffer.moveTo(static_cast<std::size_t>(*target - fillStart));
    } else {
        if (::lseek(file.fd, static_cast<off_t>(*target), SEEK_SET) < 0) return kFailure;
        file.buffer.drop();
    }
    return static_cast<int32_t>(*target);
}

template <typename Operation>
int32_t onOpenFile(int32_t handle, Operation operation) {
    const kernel::FileAccess file = kernel::fileTable().find(handle);
    return file ? operation(*file) : kFailure;
}

}  // namespace

extern "C" int32_t kernelOpenFile(const char *path, int32_t flags, int32_t permission) {
    if (!path) return kFailure;
    const int fd = openDescriptor(path, openFlags(flags), creationMode(permission));
    if (fd < 0) return kFailure;
    const int32_t handle = kernel::fileTable().add(fd);
    if (handle < 0) ::close(fd);
    return handle;
}

extern "C" int32_t kernelCloseFile(int32_t handle) {
    const int fd = kernel::fileTable().remove(handle);
    if (fd < 0) return kFailure;
    // No retry on EINTR: Linux has released the descriptor already, and it may be reused.
    return ::close(fd) == 0 ? 1 : kFailure;
}

extern "C" int32_t kernelReadFile(int32_t handle, void *buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return kFailure;
    return onOpenFile(handle, [&](OpenFile &file) -> int32_t {
        return transferResult(readThroughBuffer(file, static_cast<std::byte *>(buffer),
                                                static_cast<std::size_t>(count)));
    });
}

extern "C" int32_t kernelWriteFile(int32_t handle, const void *buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return kFailure;
    return onOpenFile(handle, [&](OpenFile &file) -> int32_t {
        if (count == 0) return 0;
        if (!settleReadBuffer(file)) return kFailure;
        const Transfer transfer = writeDirect(file.fd, static_cast<const std::byte *>(buffer),
                                              static_cast<std::size_t>(count));
        return transferResult(transfer);
    });
}

extern "C" int32_t kernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return onOpenFile(handle, [&](OpenFile &file) { return seek(file, offset, origin); });
}
