// The spool is a file with no name (O_TMPFILE, or where refused one unlinked as soon as it is
// made); Linux opens it again, at its start, through /proc/self/fd, as it does standard input
// when that is a whole regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/pnmhost/files/interrupt_cleanup.h"
#include "tools/pnmhost/files/proc_fd_posix.h"
#include "tools/pnmhost/files/std_streams.h"
#include "tools/pnmhost/files/unnamed_file.h"

namespace pnmhost {
namespace {

constexpr size_t kCopyBlock = size_t{1} << 16;

std::string reason(const std::string &what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const uint8_t *bytes, size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// Spools from fd as much as need asks; errno tells why a side failed.
SpoolEnd spoolFrom(int fd, int spool, StreamNeed need) {
    const StreamEnds ends{
        .read = [fd](uint8_t *buffer, size_t count) -> int64_t {
            for (;;) {
                const ssize_t got = ::read(fd, buffer, count);
                if (got >= 0 || errno != EINTR) return got;
            }
        },
        .write = [spool](const uint8_t *bytes,
                         size_t count) { return writeAll(spool, bytes, count); },
    };
    return spoolStream(ends, need);
}

// The line for a spool that failed: which side, and the system's reason.
std::string spoolError(SpoolEnd end, const std::string &shown) {
    return reason((end == SpoolEnd::ReadFailed ? "cannot read " : "cannot spool ") + shown);
}

// Copies from the current position of from to its end; errno tells which side failed.
bool copyAll(int from, int to, bool &readFailed) {
    std::vector<uint8_t> block(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        readFailed = got < 0;
        if (got <= 0) return got == 0;
        if (!writeAll(to, block.data(), static_cast<size_t>(got))) return false;
    }
}

// A file redirected in at its start needs no copy: it opens again by its descriptor. One read
// from the middle (a shell that took a line first) holds only its rest, and is copied.
bool isWholeRegularFile(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::lseek(fd, 0, SEEK_CUR) != 0) {
        return false;
    }
    const int again = ::open(descriptorName(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (again < 0) return false;
    ::close(again);
    return true;
}

std::string temporaryFolder() {
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

SpoolFile::~SpoolFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool SpoolFile::create(std::string &error) {
    const std::string folder = temporaryFolder();
    int made = openUnnamed(folder, O_RDWR);
    if (made < 0 && unnamedRefused(errno)) {
        // Unlinked before an interruption can come between.
        std::string pattern = folder + "/pnmhost-XXXXXX";
        const InterruptsHeld held;
        made = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (made >= 0) ::unlink(pattern.c_str());
    }
    const int fd = made < 0 ? -1 : aboveStandardStreams(made);
    if (fd < 0) {
        error = reason("cannot make a temporary file in " + folder);
        return false;
    }
    handle_ = fd;
    name_ = descriptorName(fd);
    return true;
}

bool SpoolFile::takeStandardInput(StreamNeed need, std::string &error) {
    if (isWholeRegularFile(STDIN_FILENO)) {
        name_ = descriptorName(STDIN_FILENO);
        return true;
    }
    if (!create(error)) return false;
    const SpoolEnd end = spoolFrom(STDIN_FILENO, static_cast<int>(handle_), need);
    if (end != SpoolEnd::Done) error = spoolError(end, "standard input");
    return end == SpoolEnd::Done;
}

bool SpoolFile::takeStream(intptr_t stream, const std::string &shown, StreamNeed need,
                           std::string &error) {
    const int fd = static_cast<int>(stream);
    const bool made = create(error);
    const SpoolEnd end = made ? spoolFrom(fd, static_cast<int>(handle_), need) : SpoolEnd::Done;
    if (end != SpoolEnd::Done) error = spoolError(end, shown);
    ::close(fd);
    return made && end == SpoolEnd::Done;
}

intptr_t openStream(const std::string &path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) ||
        S_ISBLK(status.st_mode)) {
        return -1;
    }
    // A FIFO's open waits for its writer, as any reader's does; it is the only open.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool SpoolFile::copyToStandardOutput(std::string &error) {
    const int fd = static_cast<int>(handle_);
    bool readFailed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) readFailed = true;
    if (readFailed || !copyAll(fd, STDOUT_FILENO, readFailed)) {
        error =
            reason(readFailed ? "cannot read the temporary file" : "cannot write standard output");
        return false;
    }
    return true;
}

}  // namespace pnmhost
