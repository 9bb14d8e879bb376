// Windows' words for its error codes, for pnmhost's one-line errors.
#ifndef PNMHOST_WINDOWS_ERROR_H
#define PNMHOST_WINDOWS_ERROR_H

#include <string>

namespace pnmhost {

// UTF-8, one line, without the closing full stop.
std::string windowsErrorText(unsigned long code);

}  // namespace pnmhost

#endif
