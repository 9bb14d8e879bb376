// The six PNM variants as the codec tells them apart: the digit of the magic is the pnmType, and
// the public header's FLT_VARIANTS, which this table is made from, says what each digit means.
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
    int32_t pnmType;
    int32_t format;
    int32_t bitsPerPixel;
    int32_t samplesPerPixel;  // samples per pixel in the file; 0 for bilevel
    bool ascii;
};

// A gray or colour pixel holds one byte in memory for each sample the file gives it; a bilevel
// pixel holds a bit, and its file no samples.
#define PNM_VARIANT(format, magic, family, plain, bitsPerPixel) \
    Variant{(magic)[1] - '0', format, bitsPerPixel, (bitsPerPixel) / 8, (plain) != 0},
// Indexed by pnmType; entry 0 is no variant.
inline constexpr Variant kVariants[7] = {{kNoType, 0, 0, 0, false}, FLT_VARIANTS(PNM_VARIANT)};
#undef PNM_VARIANT

constexpr bool indexedByType() {
    for (int32_t type = kNoType; type <= kColorBinary; ++type) {
        if (kVariants[type].pnmType != type) return false;
    }
    return true;
}
static_assert(indexedByType(), "FLT_VARIANTS lists the variants in the order of their magic");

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
