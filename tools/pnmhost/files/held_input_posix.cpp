#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/files/proc_fd_posix.h"

namespace pnmhost {

HeldInput::~HeldInput() { release(); }

void HeldInput::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

bool HeldInput::stampNow(Stamp &stamp) const {
    struct stat now;
    if (::fstat(static_cast<int>(handle_), &now) != 0) return false;
    const auto nanoseconds = [](const struct timespec &time) {
        return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
    };
    stamp = {now.st_size, nanoseconds(now.st_mtim), nanoseconds(now.st_ctim)};
    return true;
}

int64_t HeldInput::readAt(int64_t offset, uint8_t *buffer, size_t count) const {
    if (handle_ < 0 || offset < 0 || offset > std::numeric_limits<off_t>::max()) return -1;
    for (;;) {
        const ssize_t got =
            ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool HeldInput::unchanged() const {
    Stamp now;
    return handle_ < 0 || (stampNow(now) && now == held_);
}

void HeldInput::hold(const std::string &path) {
    name_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    handle_ = fd;
    if (!stampNow(held_)) {
        // Unstamped, a change could not be told from none: the file is not held.
        ::close(fd);
        handle_ = -1;
        return;
    }
    // Opening a descriptor's name under /proc opens the file it holds, not whatever the path
    // names now. Without /proc the path is all there is.
    const std::string held = descriptorName(fd);
    if (::access(held.c_str(), R_OK) == 0) name_ = held;
}

}  // namespace pnmhost
