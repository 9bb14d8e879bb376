// POSIX: on Linux the new file is made with O_TMPFILE in the destination's folder, so that it has
// no name while it is written and even SIGKILL leaves nothing; once complete it is linked under a
// temporary name and renamed over the destination. Where the file system refuses O_TMPFILE it is
// made under that temporary name from the start, which an interrupting signal removes. Either
// way the module opens it through its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/pnmhost/files/interrupt_cleanup.h"
#include "tools/pnmhost/files/output_file.h"
#include "tools/pnmhost/files/proc_fd_posix.h"
#include "tools/pnmhost/files/temporary_name.h"
#include "tools/pnmhost/files/unnamed_file.h"

namespace pnmhost {
namespace {

// As Linux counts links followed in one lookup.
constexpr int kMaxLinks = 40;
// Random names tried before giving up: six random letters hardly ever meet a name taken.
constexpr int kNameAttempts = 100;

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string leafOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a shell redirect would write for path: the end of the chain of links it starts,
// whether that exists or not. False with errno (ELOOP for a loop).
bool followLinks(const std::string &path, std::string &followed) {
    followed = path;
    for (int links = 0;; ++links) {
        struct stat status;
        if (::lstat(followed.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        if (links == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> target(static_cast<size_t>(status.st_size) + 2);
        const ssize_t length = ::readlink(followed.c_str(), target.data(), target.size());
        if (length < 0) return false;
        // A link rewritten longer in the meantime is read again.
        if (static_cast<size_t>(length) >= target.size()) continue;
        const std::string to(target.data(), static_cast<size_t>(length));
        followed = to.front() == '/' ? to : folderOf(followed) + to;
    }
}

// What a new file gets: the mode of the file it replaces without its set-ID bits, else what the
// umask leaves of rw-rw-rw-.
mode_t newMode(const struct stat *replaced) {
    if (replaced != nullptr) return replaced->st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A new file under a temporary name in folder, registered for removal on interruption.
int createNamed(const std::string &folder, const std::string &leaf, std::string &temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = folder + temporaryLeaf(leaf);
        const InterruptsHeld held;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            removeOnInterrupt(temporary);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

OutputFile::~OutputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (pending_) {
        const InterruptsHeld held;
        ::unlink(temporary_.c_str());
        keepOnInterrupt();
    }
}

bool OutputFile::create(const std::string &destination, std::string &error) {
    struct stat existing;
    const bool replaces = ::stat(destination.c_str(), &existing) == 0;
    if ((!replaces && errno != ENOENT) || !followLinks(destination, destination_)) {
        error = std::strerror(errno);
        return false;
    }
    // A device or a pipe, or a file reached by a link that names no path (one of /proc's, as
    // /dev/stdout is) is written where it is, as a shell redirect would.
    struct stat reached;
    if (replaces && (!S_ISREG(existing.st_mode) || ::stat(destination_.c_str(), &reached) != 0 ||
                     reached.st_dev != existing.st_dev || reached.st_ino != existing.st_ino)) {
        direct_ = true;
        name_ = destination_ = destination;
        return true;
    }
    if (replaces) {
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
    }
    mode_ = newMode(replaces ? &existing : nullptr);
    // In the same folder, so that the rename that commits it cannot cross file systems.
    const std::string folder = folderOf(destination_);
    int made = openUnnamed(folder, O_WRONLY);
    if (made < 0 && unnamedRefused(errno)) {
        made = createNamed(folder, leafOf(destination_), temporary_);
        pending_ = made >= 0;
    }
    const int fd = made < 0 ? -1 : aboveStandardStreams(made);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    name_ = descriptorName(fd);
    return true;
}

bool OutputFile::commit(std::string &error) {
    const int fd = static_cast<int>(handle_);
    // As cp -p and install do: the owner where the process may give it, else at least the group.
    if (owner_ >= 0 && ::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
        // Where that fails too, the file keeps the group the process gave it. (A cast to void
        // does not quiet the unused-result warning that _FORTIFY_SOURCE brings.)
        [[maybe_unused]] const int ignored =
            ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group_));
    }
    // The mode last: a read-only mode would have kept the module from opening the file.
    if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string folder = folderOf(destination_);
    for (int attempt = 0; !pending_; ++attempt) {
        const InterruptsHeld held;
        temporary_ = folder + temporaryLeaf(leafOf(destination_));
        if (::linkat(AT_FDCWD, descriptorName(fd).c_str(), AT_FDCWD, temporary_.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            pending_ = true;
            removeOnInterrupt(temporary_);
        } else if (errno != EEXIST || attempt + 1 == kNameAttempts) {
            error = std::strerror(errno);
            return false;
        }
    }
    const InterruptsHeld held;
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    pending_ = false;
    keepOnInterrupt();
    return true;
}

bool seekable(const std::string &name) {
    struct stat status;
    if (::stat(name.c_str(), &status) != 0) return true;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return false;
    if (!S_ISCHR(status.st_mode)) return true;
    // A terminal refuses to seek, /dev/null and /dev/full do not. Without a reader the open
    // gives up at once rather than wait.
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool seeks = ::lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE;
    ::close(fd);
    return seeks;
}

}  // namespace pnmhost
