// Paths of any length for Windows' file calls, for the kernel and the example host alike.
#ifndef PNMFILTER_HOST_WINDOWS_LONG_PATH_H
#define PNMFILTER_HOST_WINDOWS_LONG_PATH_H

#include <string>

namespace windows {

// A path of MAX_PATH characters or more made absolute and given the \\?\ prefix (\\?\UNC\ for a
// share), which lifts the limit on every Windows the DLLs run on; a longPathAware manifest lifts
// it only from Windows 10 on, and only for its own program. Shorter paths, and paths that carry
// a prefix already, are returned as they are.
std::wstring extendedLengthPath(std::wstring path);

}  // namespace windows

#endif
