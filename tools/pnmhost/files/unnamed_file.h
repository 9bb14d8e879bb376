// New files with no name in a folder: Linux's O_TMPFILE, which some file systems refuse. For the
// POSIX platform files only.
#ifndef PNMHOST_UNNAMED_FILE_H
#define PNMHOST_UNNAMED_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pnmhost {

// A descriptor of a new file in folder (relative to the folder base) that no name reaches, rw for
// its owner, opened with access (O_WRONLY or O_RDWR); -1 with errno.
inline int openUnnamedAt(int base, const std::string &folder, int access) {
#ifdef O_TMPFILE
    int fd;
    do {
        fd = ::openat(base, folder.c_str(), O_TMPFILE | access | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
#else
    (void)base;
    (void)folder;
    (void)access;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

inline int openUnnamed(const std::string &folder, int access) {
    return openUnnamedAt(AT_FDCWD, folder, access);
}

// Whether openUnnamed failed for want of O_TMPFILE (in the system, or in the file system) rather
// than for a reason any new file would fail for.
inline bool unnamedRefused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// fd, or a copy of it above the standard descriptors: with standard input or output closed, a
// new file would take its number, and read itself as standard input or take what is printed.
// -1 with errno; fd is closed either way when it is copied.
inline int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return copy;
}

}  // namespace pnmhost

#endif
