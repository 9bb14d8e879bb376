// The six PNM variants as the codec tells them apart: the digit of the magic is the pnmType, and
// this table is the one place that says what each digit means.
#ifndef PNMFILTER_PNM_VARIANTS_H
#define PNMFILTER_PNM_VARIANTS_H

#include <cstdint>

#include "filter/filter.h"

namespace pnm {

// The digit of each variant's magic, P1 to P6.
enum PnmType : int32_t {
    kNoType = 0,
    kBilevelAscii = 1,
    kGrayAscii = 2,
    kColorAscii = 3,
    kBilevelBinary = 4,
    kGrayBinary = 5,
    kColorBinary = 6,
};

struct Variant {
    int32_t format;
    int32_t bitsPerPixel;
    int32_t samplesPerPixel;  // samples per pixel in the file; 0 for bilevel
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

// The pnmType of a digit of the magic, "1" to "6"; kNoType for any other byte.
constexpr int32_t typeOfDigit(uint8_t digit) {
    return digit >= '1' && digit <= '6' ? digit - '0' : kNoType;
}

// The pnmType of a format identifier; kNoType for an identifier outside the six.
constexpr int32_t typeOfFormat(int32_t format) {
    for (int32_t type = kBilevelAscii; type <= kColorBinary; ++type) {
        if (kVariants[type].format == format) return type;
    }
    return kNoType;
}

constexpr bool isBilevel(int32_t pnmType) {
    return pnmType == kBilevelAscii || pnmType == kBilevelBinary;
}
constexpr bool isGray(int32_t pnmType) { return pnmType == kGrayAscii || pnmType == kGrayBinary; }
constexpr bool isColor(int32_t pnmType) {
    return pnmType == kColorAscii || pnmType == kColorBinary;
}

// The largest maxValue whose samples take one byte in a binary file.
inline constexpr int32_t kMaxByteSample = 255;
// The largest maxValue a PNM file may have: samples take at most two bytes.
inline constexpr int32_t kMaxSample = 65535;

}  // namespace pnm

#endif
