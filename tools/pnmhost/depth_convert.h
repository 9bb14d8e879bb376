// The host's side of saving: a loaded bitmap brought to the depth that the target variant needs.
#ifndef PNMHOST_DEPTH_CONVERT_H
#define PNMHOST_DEPTH_CONVERT_H

#include <cstdint>
#include <string>

#include "tools/pnmhost/host_image.h"

namespace pnmhost {

// Fills the empty target with source's image at depth bits per pixel (1, 8 or 24): palette
// expansion, integer luma, and a threshold at half of white. A gray result gets a gray palette
// the kernel can read; at the same depth the target takes over source's pixels, and a gray image
// gets a copy of its palette. False, with the reason, when a palette cannot be read or made or
// the image would not fit.
bool convertDepth(HostImage &source, int32_t depth, HostImage &target, std::string &error);

// Reverses the rows in memory, so that bitmap row height - 1 - r holds image row r.
void storeBottomUp(HostImage &image);

}  // namespace pnmhost

#endif
