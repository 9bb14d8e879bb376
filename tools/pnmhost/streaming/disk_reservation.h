// How much room on disk a convert sets aside for a binary target's rows at the first of them: the
// rows the header claims, but no more than the input's bytes can hold, so that a small file which
// claims a huge image has no more reserved for it than a true file of its size would.
#ifndef PNMHOST_DISK_RESERVATION_H
#define PNMHOST_DISK_RESERVATION_H

#include <cstdint>

#include "filter/filter.h"

namespace pnmhost {

// 0 for a plain target, whose length depends on the samples, and for an input of unknown size.
int64_t reservedRasterBytes(int32_t targetFormat, const FltFileInfo &input, int64_t inputBytes);

}  // namespace pnmhost

#endif
