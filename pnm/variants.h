// The six PNM variants as the codec tells them apart: the digit of the magic is the pnmType.
#ifndef PNMFILTER_PNM_VARIANTS_H
#define PNMFILTER_PNM_VARIANTS_H

#include <cstdint>

#include "filter/filter.h"

namespace pnm {

struct Variant {
    int32_t format;
    int32_t bitsPerPixel;
    int32_t samplesPerPixel; // samples per pixel in the file; 0 for bilevel
    bool ascii;
};

// Indexed by pnmType; entry 0 is no variant.
inline constexpr Variant kVariants[7] = {
    {0, 0, 0, false},
    {FLT_FORMAT_PBM_ASCII, 1, 0, true},
    {FLT_FORMAT_PGM_ASCII, 8, 1, true},
    {FLT_FORMAT_PPM_ASCII, 24, 3, true},
    {FLT_FORMAT_PBM_BINARY, 1, 0, false},
    {FLT_FORMAT_PGM_BINARY, 8, 1, false},
    {FLT_FORMAT_PPM_BINARY, 24, 3, false},
};

constexpr bool isBilevel(int32_t pnmType) { return pnmType == 1 || pnmType == 4; }
constexpr bool isGray(int32_t pnmType) { return pnmType == 2 || pnmType == 5; }
constexpr bool isColour(int32_t pnmType) { return pnmType == 3 || pnmType == 6; }

// The largest maxValue whose samples take one byte in a binary file.
inline constexpr int32_t kMaxByteSample = 255;
// The largest maxValue a PNM file may have: samples take at most two bytes.
inline constexpr int32_t kMaxSample = 65535;

}  // namespace pnm

#endif
