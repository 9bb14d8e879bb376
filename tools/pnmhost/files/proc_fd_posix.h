// The name under which Linux opens again the file that a descriptor holds, whatever its path
// names now. For the POSIX platform files only.
#ifndef PNMHOST_PROC_FD_POSIX_H
#define PNMHOST_PROC_FD_POSIX_H

#include <string>

namespace pnmhost {

inline std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace pnmhost

#endif
