#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tools/pnmhost/held_input.h"

namespace pnmhost {

HeldInput::~HeldInput() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void HeldInput::hold(const std::string &path) {
    name_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    handle_ = fd;
    // Opening a descriptor's name under /proc opens the file it holds, not whatever the path
    // names now. Without /proc the path is all there is.
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    if (::access(held.c_str(), R_OK) == 0) name_ = held;
}

}  // namespace pnmhost
