// Files: descriptors behind handles, reads through the read-ahead, writes gathered until the
// buffer is full or the file is read, sought, or closed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "host/kernel.h"
#include "host/kernel/file_table.h"
#include "host/kernel/last_error.h"
#include "host/kernel/os_file.h"
#include "host/kernel/os_memory.h"

namespace {

using kernel::OpenFile;
using kernel::Writes;

constexpr int32_t kFailure = -1;
constexpr int32_t kSeekCurrent = 1;
constexpr int32_t kSeekEnd = 2;
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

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
        const std::ptrdiff_t got =
            kernel::os::readSome(fd, out + transfer.bytes, count - transfer.bytes);
        if (got == 0) break;
        if (got < 0) {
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
        const std::ptrdiff_t put =
            kernel::os::writeSome(fd, in + transfer.bytes, count - transfer.bytes);
        if (put <= 0) {
            transfer.failed = true;
            break;
        }
        transfer.bytes += static_cast<std::size_t>(put);
    }
    return transfer;
}

void loseWrites(Writes &writes) {
    writes.failed = true;
    writes.reason = kernel::lastError();
}

// Writes out the bytes held back; false when they did not all reach the file, which then takes
// no more writes.
bool writeOut(int fd, Writes &writes) {
    const std::size_t count = writes.pending.pending();
    if (count == 0) return true;
    const Transfer transfer = writeDirect(fd, writes.pending.bytes(), count);
    writes.pending.drop();
    if (transfer.failed) loseWrites(writes);
    return !transfer.failed;
}

// A read of at least this much, with nothing left in the read-ahead, lands in the caller's
// memory, and the read-ahead fills behind it in the same system call: a row is not copied twice.
constexpr std::size_t kSplitReadBytes = 4096;

Transfer readThroughBuffer(OpenFile &file, std::byte *out, std::size_t count) {
    Transfer transfer;
    transfer.bytes = file.buffer.take(out, count);
    while (transfer.bytes < count) {
        const std::size_t need = count - transfer.bytes;
        // A read-ahead that cannot be had costs a system call per read, not the read.
        if (need >= kernel::kReadBufferSize || !file.buffer.reserve()) {
            // Once the descriptor moves on, the old fill no longer lies just before its offset.
            file.buffer.drop();
            const Transfer direct = readDirect(file.fd, out + transfer.bytes, need);
            transfer.bytes += direct.bytes;
            transfer.failed = direct.failed;
            break;
        }
        if (need >= kSplitReadBytes && kernel::os::readsSplit()) {
            const std::ptrdiff_t got = file.buffer.readPast(file.fd, out + transfer.bytes, need);
            if (got <= 0) {
                transfer.failed = got < 0;
                break;
            }
            transfer.bytes += std::min(static_cast<std::size_t>(got), need);
            continue;
        }
        const std::ptrdiff_t got = file.buffer.refill(file.fd);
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
        const auto back = -static_cast<int64_t>(unread);
        if (kernel::os::seekFile(file.fd, back, kernel::os::Origin::Current) < 0) return false;
    }
    file.buffer.drop();
    return true;
}

// Tells the buffer where in the file its next gathering starts, asking the system once after each
// read or seek. A descriptor that cannot seek, a pipe, counts from 0, and its failure to seek is
// nobody's error.
void placeWrites(OpenFile &file) {
    kernel::WriteBuffer &buffer = file.writes.pending;
    if (buffer.placed() || buffer.pending() > 0) return;
    const int kept = kernel::lastError();
    const int64_t offset = kernel::os::seekFile(file.fd, 0, kernel::os::Origin::Current);
    if (offset < 0) kernel::keepLastError(kept);
    buffer.placeAt(offset < 0 ? 0 : offset);
}

// A large write gains nothing from a copy, beyond the bytes that end the gathering before it; so
// does one the buffer has no memory for.
int32_t writePastBuffer(OpenFile &file, const std::byte *in, std::size_t count) {
    Writes &writes = file.writes;
    std::size_t taken = 0;
    if (writes.pending.pending() > 0) {
        taken = count < writes.pending.room() ? count : writes.pending.room();
        writes.pending.append(in, taken);
        if (!writeOut(file.fd, writes)) return 0;
    }
    Transfer transfer = writeDirect(file.fd, in + taken, count - taken);
    writes.pending.skip(transfer.bytes);
    if (transfer.failed) loseWrites(writes);
    transfer.bytes += taken;
    return transferResult(transfer);
}

// A small write fills the buffer up to the end of its gathering; what is left starts the next.
int32_t writeThroughBuffer(OpenFile &file, const std::byte *in, std::size_t count) {
    Writes &writes = file.writes;
    const std::size_t first = count < writes.pending.room() ? count : writes.pending.room();
    if (!writes.pending.append(in, first)) return writePastBuffer(file, in, count);
    if (first == count) return static_cast<int32_t>(count);
    if (!writeOut(file.fd, writes)) return 0;
    if (writes.pending.append(in + first, count - first)) return static_cast<int32_t>(count);
    const int32_t rest = writePastBuffer(file, in + first, count - first);
    return static_cast<int32_t>(first) + (rest > 0 ? rest : 0);
}

int32_t write(OpenFile &file, const std::byte *in, std::size_t count) {
    Writes &writes = file.writes;
    // Fewer bytes than asked, as for any failed write: the caller learns of it at once.
    if (writes.failed) return 0;
    if (!settleReadBuffer(file)) return kFailure;
    // A handle for reading only is refused at once, with the system's reason.
    if (!file.writable) return transferResult(writeDirect(file.fd, in, count));
    writes.any = true;
    placeWrites(file);
    if (count >= kernel::kWriteBufferSize) return writePastBuffer(file, in, count);
    return writeThroughBuffer(file, in, count);
}

std::optional<int64_t> seekTarget(const OpenFile &file, int64_t descriptorOffset, int32_t offset,
                                  int32_t origin) {
    switch (origin) {
    case KERNEL_SEEK_START: return offset;
    case kSeekCurrent:
        return descriptorOffset - static_cast<int64_t>(file.buffer.unread()) + offset;
    case kSeekEnd: {
        const int64_t size = kernel::os::fileSize(file.fd);
        if (size < 0) return std::nullopt;
        return size + offset;
    }
    default: return std::nullopt;
    }
}

int32_t seek(OpenFile &file, int32_t offset, int32_t origin) {
    const int64_t descriptorOffset = kernel::os::seekFile(file.fd, 0, kernel::os::Origin::Current);
    if (descriptorOffset < 0) return kFailure;
    const std::optional<int64_t> target = seekTarget(file, descriptorOffset, offset, origin);
    if (!target || *target < 0 || *target > kMaxPosition) return kFailure;
    const int64_t fillStart = descriptorOffset - static_cast<int64_t>(file.buffer.filled());
    if (*target >= fillStart && *target <= descriptorOffset) {
        file.buffer.moveTo(static_cast<std::size_t>(*target - fillStart));
    } else {
        if (kernel::os::seekFile(file.fd, *target, kernel::os::Origin::Start) < 0) return kFailure;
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
    const int fd = kernel::os::openFile(path, flags, permission);
    if (fd < 0) return kFailure;
    const int32_t handle = kernel::fileTable().add(fd, (flags & KERNEL_OPEN_READ_WRITE) != 0);
    if (handle < 0) {
        kernel::os::closeFile(fd);
        // The table could not grow.
        kernel::os::keepOutOfMemory();
    }
    return handle;
}

extern "C" int32_t kernelCloseFile(int32_t handle) {
    kernel::ClosedFile closed = kernel::fileTable().remove(handle);
    if (closed.fd < 0) return kFailure;
    const bool writtenOut = writeOut(closed.fd, closed.writes);
    const bool shut = kernel::os::closeFile(closed.fd);
    // Some systems report a lost write only at close.
    if (!shut && closed.writes.any && !closed.writes.failed) loseWrites(closed.writes);
    // The module does not look at this call's result: the loss waits for the host to ask.
    if (closed.writes.failed) kernel::keepDeferredWriteError(closed.writes.reason);
    return writtenOut && shut ? 1 : kFailure;
}

extern "C" int32_t kernelReadFile(int32_t handle, void *buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return kFailure;
    return onOpenFile(handle, [&](OpenFile &file) -> int32_t {
        if (!writeOut(file.fd, file.writes)) return kFailure;
        file.writes.pending.forgetPlace();
        return transferResult(readThroughBuffer(file, static_cast<std::byte *>(buffer),
                                                static_cast<std::size_t>(count)));
    });
}

extern "C" int32_t kernelWriteFile(int32_t handle, const void *buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return kFailure;
    return onOpenFile(handle, [&](OpenFile &file) -> int32_t {
        if (count == 0) return 0;
        return write(file, static_cast<const std::byte *>(buffer), static_cast<std::size_t>(count));
    });
}

extern "C" int32_t kernelSeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return onOpenFile(handle, [&](OpenFile &file) {
        if (!writeOut(file.fd, file.writes)) return kFailure;
        file.writes.pending.forgetPlace();
        return seek(file, offset, origin);
    });
}
