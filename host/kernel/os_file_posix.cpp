// Files on POSIX systems: descriptors of open(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "host/kernel.h"
#include "host/kernel/last_error.h"
#include "host/kernel/os_file.h"

namespace kernel::os {
namespace {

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

template <typename Result>
Result failed(Result result) {
    if (result < 0) keepLastError(errno);
    return result;
}

}  // namespace

int openFile(const char *path, int32_t flags, int32_t permission) {
    int fd;
    do {
        fd = ::open(path, openFlags(flags), creationMode(permission));
    } while (fd < 0 && errno == EINTR);
    return failed(fd);
}

bool closeFile(int fd) {
    // No retry on EINTR: Linux has released the descriptor already, and it may be reused.
    return failed(::close(fd)) == 0;
}

std::ptrdiff_t readSome(int fd, void *out, std::size_t count) {
    ssize_t got;
    do {
        got = ::read(fd, out, count);
    } while (got < 0 && errno == EINTR);
    return failed(got);
}

bool readsSplit() { return true; }

std::ptrdiff_t readSomeSplit(int fd, void *first, std::size_t firstCount, void *second,
                             std::size_t secondCount) {
    iovec parts[] = {{first, firstCount}, {second, secondCount}};
    ssize_t got;
    do {
        got = ::readv(fd, parts, 2);
    } while (got < 0 && errno == EINTR);
    return failed(got);
}

std::ptrdiff_t writeSome(int fd, const void *in, std::size_t count) {
    ssize_t put;
    do {
        put = ::write(fd, in, count);
    } while (put < 0 && errno == EINTR);
    return failed(put);
}

int64_t seekFile(int fd, int64_t offset, Origin origin) {
    const int whence = origin == Origin::Start ? SEEK_SET : SEEK_CUR;
    return failed(static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence)));
}

int64_t fileSize(int fd) {
    struct stat status {};
    if (failed(::fstat(fd, &status)) != 0) return -1;
    return static_cast<int64_t>(status.st_size);
}

}  // namespace kernel::os
