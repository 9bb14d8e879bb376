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

#include "tools/pnmhost/descriptor_name.h"
#include "tools/pnmhost/interrupt_cleanup.h"
#include "tools/pnmhost/std_streams.h"
#include "tools/pnmhost/unnamed_file.h"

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

bool SpoolFile::takeStandardInput(std::string &error) {
    if (isWholeRegularFile(STDIN_FILENO)) {
        name_ = descriptorName(STDIN_FILENO);
        return true;
    }
    if (!create(error)) return false;
    bool readFailed = false;
    if (!copyAll(STDIN_FILENO, static_cast<int>(handle_), readFailed)) {
        error = reason(readFailed ? "cannot read standard input" : "cannot spool standard input");
        return false;
    }
    return true;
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

bool binaryStandardOutput(std::string & /*error*/) { return true; }

}  // namespace pnmhost
