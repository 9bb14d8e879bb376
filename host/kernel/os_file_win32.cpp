// Files on Windows: descriptors of the C runtime, always in binary mode. In text mode the runtime
// would turn CR LF into LF and stop at 0x1A, and a load would succeed with wrong rows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "host/kernel.h"
#include "host/kernel/last_error.h"
#include "host/kernel/os_file.h"
#include "host/windows/long_path.h"
#include "host/windows/text.h"

namespace kernel::os {
namespace {

DWORD accessFor(int32_t flags) {
    return (flags & KERNEL_OPEN_READ_WRITE) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

DWORD dispositionFor(int32_t flags) {
    const bool create = (flags & KERNEL_OPEN_CREATE) != 0;
    const bool truncate = (flags & KERNEL_OPEN_TRUNCATE) != 0;
    if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// Windows has one permission bit: a file that is not writable is read-only.
DWORD attributesFor(int32_t permission) {
    return (permission & KERNEL_PERMISSION_WRITABLE) ? FILE_ATTRIBUTE_NORMAL
                                                     : FILE_ATTRIBUTE_READONLY;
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
        wide = windows::utf16From(path);
        if (!wide.empty()) wide = windows::extendedLengthPath(std::move(wide));
    } catch (const std::bad_alloc &) {
        keepLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    if (wide.empty()) {
        keepLastError(*path == '\0' ? ERROR_PATH_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION);
        return -1;
    }
    // Others may read, write, rename and remove the file meanwhile, as on POSIX: a host that
    // removes its half-written file when interrupted can do so while the file is open.
    const HANDLE file = CreateFileW(wide.c_str(), accessFor(flags),
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    dispositionFor(flags), attributesFor(permission), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keepLastError(static_cast<int>(GetLastError()));
        return -1;
    }
    const int readOnly = (flags & KERNEL_OPEN_READ_WRITE) ? 0 : _O_RDONLY;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | readOnly);
    if (fd < 0) {
        keepLastError(ERROR_TOO_MANY_OPEN_FILES);
        CloseHandle(file);
    }
    return fd;
}

bool closeFile(int fd) {
    _doserrno = 0;
    return failed(_close(fd)) == 0;
}

std::ptrdiff_t readSome(int fd, void *out, std::size_t count) {
    _doserrno = 0;
    return failed(static_cast<std::ptrdiff_t>(_read(fd, out, transferSize(count))));
}

// Windows scatters reads only into whole pages of a file opened without its cache.
bool readsSplit() { return false; }

std::ptrdiff_t readSomeSplit(int fd, void *first, std::size_t firstCount, void * /*second*/,
                             std::size_t /*secondCount*/) {
    return readSome(fd, first, firstCount);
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
