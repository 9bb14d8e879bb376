/*
 * Holds one descriptor of a temporary file, which disappears when the last descriptor on it is
 * closed. create must succeed before the other methods are used, as they work on its descriptor.
 * append writes at the descriptor's own position, while readAt and writeAt take an offset and
 * leave that position alone, so they can be mixed with it.
 */
#include "tools/pixbuf_loader/spool_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/pnmhost/files/proc_fd_posix.h"
#include "tools/pnmhost/files/unnamed_file.h"

namespace pixbuf_loader {
namespace {

// Where O_TMPFILE is refused, a new named file whose name goes at once.
int openNamedThenUnlinked(const std::string &folder) {
    // mkostemp replaces the six X in place, so afterwards name is the real path that unlink needs.
    std::string name = folder + "/pixbuf-pnmfilter-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

void setSystemError(GError **error, const char *what, int number) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "%s: %s", what,
                g_strerror(number));
}

}  // namespace

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) close(fd_);
}

bool SpoolFile::create(GError **error) {
    const std::string folder = g_get_tmp_dir();
    int fd = pnmhost::openUnnamed(folder, O_RDWR);
    // Only a refusal of unnamed files leads to the named way; other failures keep their errno for
    // the message below.
    if (fd < 0 && pnmhost::unnamedRefused(errno)) fd = openNamedThenUnlinked(folder);
    if (fd >= 0) fd = pnmhost::aboveStandardStreams(fd);
    if (fd < 0) {
        setSystemError(error, "cannot make a temporary file", errno);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SpoolFile::append(const uint8_t *bytes, size_t count, GError **error) {
    while (count > 0) {
        const ssize_t written = write(fd_, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            setSystemError(error, "cannot keep the image's bytes in a temporary file", errno);
            return false;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

ptrdiff_t SpoolFile::readAt(int64_t offset, uint8_t *bytes, size_t count) const {
    ssize_t read;
    do {
        read = pread(fd_, bytes, count, offset);
    } while (read < 0 && errno == EINTR);
    return read;
}

bool SpoolFile::writeAt(int64_t offset, const uint8_t *bytes, size_t count) {
    ssize_t written;
    do {
        written = pwrite(fd_, bytes, count, offset);
    } while (written < 0 && errno == EINTR);
    // Unlike append, a partial write counts as a failure here.
    return written == static_cast<ssize_t>(count);
}

std::string SpoolFile::name() const { return pnmhost::descriptorName(fd_); }

}  // namespace pixbuf_loader
