#include "tools/pnmhost/files/link_chain_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pnmhost {
namespace {

// As Linux counts links followed in one lookup.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string leafOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of path, which is relative to base unless it starts with a slash.
int openFolder(int base, const std::string &path) {
    const std::string folder = folderOf(path);
    return ::openat(folder.front() == '/' ? AT_FDCWD : base, folder.c_str(),
                    O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The kernel's rule for following a link with fs.protected_symlinks set.
bool mayFollow(int folder, const struct stat &link) {
    if (link.st_uid == ::geteuid()) return true;
    struct stat status;
    if (::fstat(folder, &status) != 0) return false;
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (status.st_mode & shared) != shared || status.st_uid == link.st_uid;
}

// What the link leaf in folder holds, whose size lstat gave as size. False with errno.
bool readLink(int folder, const std::string &leaf, off_t size, std::string &to) {
    for (size_t room = static_cast<size_t>(size) + 2;; room *= 2) {
        std::vector<char> target(room);
        const ssize_t length = ::readlinkat(folder, leaf.c_str(), target.data(), target.size());
        if (length < 0) return false;
        // A link rewritten longer in the meantime is read again, with more room.
        if (static_cast<size_t>(length) < room) {
            to.assign(target.data(), static_cast<size_t>(length));
            return true;
        }
    }
}

}  // namespace

Chain followChain(const std::string &path, ChainEnd &end, std::string &error) {
    end.folder = openFolder(AT_FDCWD, path);
    end.leaf = leafOf(path);
    for (int links = 0; end.folder >= 0; ++links) {
        if (::fstatat(end.folder, end.leaf.c_str(), &end.status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) break;
            end.exists = false;
            return Chain::Followed;
        }
        end.exists = true;
        if (!S_ISLNK(end.status.st_mode)) return Chain::Followed;
        if (links == kMaxLinks) {
            errno = ELOOP;
            break;
        }
        if (!mayFollow(end.folder, end.status)) {
            // As the kernel's refusal words it, with the rule it applied.
            error = std::string(std::strerror(EACCES)) +
                    ": a link in a sticky folder that others may write to is followed only when "
                    "you or the folder's owner own it";
            return Chain::Refused;
        }
        std::string to;
        if (!readLink(end.folder, end.leaf, end.status.st_size, to)) break;
        const int next = openFolder(end.folder, to);
        const int failure = errno;
        ::close(end.folder);
        errno = failure;
        end.folder = next;
        end.leaf = leafOf(to);
    }
    error = std::strerror(errno);
    return Chain::Failed;
}

}  // namespace pnmhost
