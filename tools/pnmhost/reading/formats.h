// The six variants by their magic, as users name them on the command line; the module's header
// lists them.
#ifndef PNMHOST_FORMATS_H
#define PNMHOST_FORMATS_H

#include <cstdint>
#include <string>

namespace pnmhost {

// "P1".."P6" for a format identifier, or "" for none.
std::string variantOf(int32_t format);
// The format identifier of "P1".."P6", or 0.
int32_t formatOf(const std::string &variant);
// Bits per pixel in memory of a format: 1, 8 or 24; 0 for none.
int32_t depthOf(int32_t format);
// The variant as pamfile names it, "PGM raw (P5)"; "PNM plain ()" for none.
std::string kindOf(int32_t format);

}  // namespace pnmhost

#endif
