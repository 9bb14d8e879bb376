// Where a new OUT goes on POSIX: the folder that holds the file OUT names, opened once, and the
// file's name in it. A chain of symbolic links is followed as open(2) follows it when
// fs.protected_symlinks is 1, whatever the machine's setting: in a sticky folder that everyone
// may write to, a link is followed only when the caller (the effective user) or the folder's
// owner owns it, so that a link planted in a shared folder cannot send the output elsewhere.
// For the POSIX platform files only.
#ifndef PNMHOST_LINK_CHAIN_POSIX_H
#define PNMHOST_LINK_CHAIN_POSIX_H

#include <sys/stat.h>

#include <string>

namespace pnmhost {

struct ChainEnd {
    int folder = -1;  // an O_PATH descriptor of the folder, which the caller closes
    std::string leaf;
    bool exists = false;
    struct stat status {};  // of the file at the end, when it exists
};

enum class Chain {
    Followed,
    Refused,  // a link that is not followed
    Failed,   // for the system's reason
};

// Follows the chain of links that path starts. Anything but Followed comes with the reason.
Chain followChain(const std::string &path, ChainEnd &end, std::string &error);

}  // namespace pnmhost

#endif
