// What pnmhost finds in a file that the module refused: of the causes a status stands for, the
// one this file has, in the words of the format ("the raster needs 60000 bytes; the file ends
// after 985"). It reads the held file, the very bytes the module read, one block at a time.
#ifndef PNMHOST_DIAGNOSIS_H
#define PNMHOST_DIAGNOSIS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pnmhost/files/held_input.h"

namespace pnmhost {

// A detail shows this many digits of a header number too large, and "..." where more follow: it
// reads at most one digit more than this after the one that made the number too large.
inline constexpr size_t kShownDigits = 24;

// For a describe that failed with status; empty where pnmhost finds nothing more to say.
std::string diagnoseDescribe(const HeldInput &input, int32_t status);
// For a load that failed with status; changed when the rows it brought were not those described.
std::string diagnoseLoad(const HeldInput &input, int32_t status, bool changed);

}  // namespace pnmhost

#endif
