// POSIX: the destination's folder is opened once, at the start, and the new file is made and put
// in place relative to it, so that a folder swapped for a link mid-run cannot send the output
// elsewhere. On Linux the new file is made with O_TMPFILE there, so that it has no name while it
// is written and even SIGKILL leaves nothing; once complete it is linked under a temporary name
// and renamed over the destination. Where the file system refuses O_TMPFILE it is made under
// that temporary name from the start, which an interrupting signal removes. Either way the
// module opens it through its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/pnmhost/files/interrupt_cleanup.h"
#include "tools/pnmhost/files/link_chain_posix.h"
#include "tools/pnmhost/files/output_file.h"
#include "tools/pnmhost/files/proc_fd_posix.h"
#include "tools/pnmhost/files/temporary_name.h"
#include "tools/pnmhost/files/unnamed_file.h"

namespace pnmhost {
namespace {

// Random names tried before giving up: six random letters hardly ever meet a name taken.
constexpr int kNameAttempts = 100;

// What a new file gets: the mode of the file it replaces without its set-ID bits, else what the
// umask leaves of rw-rw-rw-.
mode_t newMode(const struct stat *replaced) {
    if (replaced != nullptr) return replaced->st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// leaf in folder, as the interruption's handler reaches it whatever the folder's path names now.
std::string inFolder(int folder, const std::string &leaf) {
    return descriptorName(folder) + "/" + leaf;
}

// A new file under a temporary name in folder, registered for removal on interruption.
int createNamed(int folder, const std::string &leaf, std::string &temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = temporaryLeaf(leaf);
        const InterruptsHeld held;
        const int fd = ::openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            removeOnInterrupt(inFolder(folder, temporary));
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Whether the file that path reaches is the one at the chain's end.
bool sameFile(const struct stat &reached, const ChainEnd &end) {
    return end.exists && reached.st_dev == end.status.st_dev && reached.st_ino == end.status.st_ino;
}

}  // namespace

OutputFile::~OutputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (pending_) {
        const InterruptsHeld held;
        ::unlinkat(static_cast<int>(folder_), temporary_.c_str(), 0);
        keepOnInterrupt();
    }
    if (folder_ >= 0) ::close(static_cast<int>(folder_));
}

bool OutputFile::create(const std::string &destination, std::string &error) {
    ChainEnd end;
    const Chain chain = followChain(destination, end, error);
    folder_ = end.folder;
    if (chain == Chain::Refused) return false;
    const bool followed = chain == Chain::Followed;
    // A device or a pipe, or a file reached by a link that names no path (one of /proc's, as
    // /dev/stdout is) is written where it is, as a shell redirect would.
    struct stat reached;
    if (::stat(destination.c_str(), &reached) == 0 &&
        (!S_ISREG(reached.st_mode) || !followed || !sameFile(reached, end))) {
        direct_ = true;
        name_ = destination_ = destination;
        return true;
    }
    if (!followed) return false;
    // As a shell redirect, the caller's effective ids must be let write the file replaced.
    if (end.exists &&
        ::faccessat(end.folder, end.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        error = std::strerror(errno);
        return false;
    }
    destination_ = end.leaf;
    if (end.exists) {
        owner_ = end.status.st_uid;
        group_ = end.status.st_gid;
    }
    mode_ = newMode(end.exists ? &end.status : nullptr);
    // In the same folder, so that the rename that commits it cannot cross file systems.
    int made = openUnnamedAt(end.folder, ".", O_WRONLY);
    if (made < 0 && unnamedRefused(errno)) {
        made = createNamed(end.folder, destination_, temporary_);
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
    const int folder = static_cast<int>(folder_);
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
    for (int attempt = 0; !pending_; ++attempt) {
        const InterruptsHeld held;
        temporary_ = temporaryLeaf(destination_);
        if (::linkat(AT_FDCWD, descriptorName(fd).c_str(), folder, temporary_.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            pending_ = true;
            removeOnInterrupt(inFolder(folder, temporary_));
        } else if (errno != EEXIST || attempt + 1 == kNameAttempts) {
            error = std::strerror(errno);
            return false;
        }
    }
    const InterruptsHeld held;
    if (::renameat(folder, temporary_.c_str(), folder, destination_.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    pending_ = false;
    keepOnInterrupt();
    return true;
}

bool OutputFile::flushData(std::string &error) {
    if (::fsync(static_cast<int>(handle_)) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool OutputFile::flushFolder(std::string &error) {
    // The descriptor held is a path only; flushing needs the folder open.
    const int folder = ::openat(static_cast<int>(folder_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = folder >= 0 && ::fsync(folder) == 0;
    if (!flushed) error = std::strerror(errno);
    if (folder >= 0) ::close(folder);
    return flushed;
}

// The blocks lie past the file's end until the writes reach them, so the size and the bytes
// stay what was written. A writer that set the file's length to 0 frees them: reserve after it.
void OutputFile::reserve(int64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (handle_ < 0 || direct_ || bytes <= 0) return;
    const int kept = errno;
    [[maybe_unused]] const int ignored =
        ::fallocate(static_cast<int>(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
    errno = kept;
#else
    static_cast<void>(bytes);
#endif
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
