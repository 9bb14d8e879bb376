// The operating system's files as the kernel uses them: one implementation per platform. A call
// that fails keeps the system's reason as the calling thread's last error.
#ifndef PNMFILTER_HOST_KERNEL_OS_FILE_H
#define PNMFILTER_HOST_KERNEL_OS_FILE_H

#include <cstddef>
#include <cstdint>

namespace kernel::os {

// A descriptor for the file at path (UTF-8), with kernelOpenFile's flags and permission bits;
// -1 on failure. It is never inherited by a child process.
int openFile(const char *path, int32_t flags, int32_t permission);
bool closeFile(int fd);

// One transfer of at most count bytes: the bytes moved, 0 at the end of the file (reading),
// -1 on failure. An interrupted call is retried.
std::ptrdiff_t readSome(int fd, void *out, std::size_t count);
std::ptrdiff_t writeSome(int fd, const void *in, std::size_t count);
// Whether readSomeSplit fills both places in one system call; where it does not, it fills only
// the first.
bool readsSplit();
// One transfer into first, then what more the file has into second: the bytes moved into both,
// 0 at the end of the file, -1 on failure. An interrupted call is retried.
std::ptrdiff_t readSomeSplit(int fd, void *first, std::size_t firstCount, void *second,
                             std::size_t secondCount);

enum class Origin {
    Start,
    Current
};
// The new offset from the start of the file, -1 on failure.
int64_t seekFile(int fd, int64_t offset, Origin origin);
// The file's size in bytes, -1 on failure.
int64_t fileSize(int fd);

}  // namespace kernel::os

#endif
