// Files on Windows: descriptors of the C runtime, always in binary mode. In text mode the runtime
// would turn CR LF into LF and stop at 0x1A, and a load would succeed with wrong rows.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "host/kernel.h"
#include "host/kernel/last_error.h"
#include "host/kernel/os_file.h"
#include "host/kernel/utf16_path.h"

namespace kernel::os {
namespace {

int openFlags(int32_t flags) {
    int result = _O_BINARY | _O_NOINHERIT;
    result |= (flags & KERNEL_OPEN_READ_WRITE) ? _O_RDWR : _O_RDONLY;
    if (flags & KERNEL_OPEN_CREATE) result |= _O_CREAT;
    if (flags & KERNEL_OPEN_TRUNCATE) result |= _O_TRUNC;
    return result;
}

// Windows has one permission bit: a file that is not writable is read-only.
int creationMode(int32_t permission) {
    return (permission & KERNEL_PERMISSION_WRITABLE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
}

// The runtime's calls leave the system's own error code in _doserrno, which words it better
// than errno's short list.
template <typename Result>
Result failed(Result result) {
    if (result < 0) keepLastError(_doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_GEN_FAILURE);
    return result;
}

// The runtime moves at most INT_MAX bytes at once.
unsigned transferSize(std::size_t count) {
    return static_cast<unsigned>(count < INT_MAX ? count : INT_MAX);
}

}  // namespace

int openFile(const char *path, int32_t flags, int32_t permission) {
    std::wstring wide;
    try {
        wide = utf16Path(path);
    } catch (const std::bad_alloc &) {
        keepLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    if (wide.empty()) {
        keepLastError(*path == '\0' ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
        return -1;
    }
    _doserrno = 0;
    int fd = -1;
    // Others may read and write the file meanwhile, as on POSIX.
    const errno_t error =
        _wsopen_s(&fd, wide.c_str(), openFlags(flags), _SH_DENYNO, creationMode(permission));
    return failed(error == 0 ? fd : -1);
}

bool closeFile(int fd) {
    _doserrno = 0;
    return failed(_close(fd)) == 0;
}

std::ptrdiff_t readSome(int fd, void *out, std::size_t count) {
    _doserrno = 0;
    return failed(static_cast<std::ptrdiff_t>(_read(fd, out, transferSize(count))));
}

std::ptrdiff_t writeSome(int fd, const void *in, std::size_t count) {
    _doserrno = 0;
    return failed(static_cast<std::ptrdiff_t>(_write(fd, in, transferSize(count))));
}

int64_t seekFile(int fd, int64_t offset, Origin origin) {
    _doserrno = 0;
    const int whence = origin == Origin::Start ? SEEK_SET : SEEK_CUR;
    return failed(static_cast<int64_t>(_lseeki64(fd, offset, whence)));
}

int64_t fileSize(int fd) {
    _doserrno = 0;
    return failed(static_cast<int64_t>(_filelengthi64(fd)));
}

}  // namespace kernel::os
