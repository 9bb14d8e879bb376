// pnmhost's exit codes and its one-line messages on stderr.
#ifndef PNMHOST_REPORT_H
#define PNMHOST_REPORT_H

#include <cstdint>
#include <string>

namespace pnmhost {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitModuleFailure = 1;
inline constexpr int kExitUsage = 2;

// "pnmhost: photo.pgm: FLT_ERR_BAD_HEADER (-12): a byte that may not stand in a PNM header"
void reportStatus(const std::string &file, int32_t status);
// "pnmhost: <message>"
void reportError(const std::string &message);
// The usage text, with a reason first when there is one; returns kExitUsage.
int usage(const std::string &reason = "");

}  // namespace pnmhost

#endif
