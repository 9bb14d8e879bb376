#include "tools/pnmhost/reading/header_scan.h"

#include <limits>

#include "filter/filter.h"
#include "pnm/byte_class.h"

namespace pnmhost {
namespace {

using pnm::ByteClass;

constexpr int64_t kMaxWord = std::numeric_limits<int32_t>::max();
// Width and height fit the host's signed 32-bit words; a sample takes at most 16 bits.
constexpr int64_t kLimits[3] = {kMaxWord, kMaxWord, 65535};

// Bits per pixel in memory of P1 to P6, from the module's table of the variants, which lists them
// in the order of their magic.
#define PNMHOST_BITS_PER_PIXEL(format, magic, family, plain, bitsPerPixel) bitsPerPixel,
constexpr int32_t kBitsPerPixel[] = {FLT_VARIANTS(PNMHOST_BITS_PER_PIXEL)};
#undef PNMHOST_BITS_PER_PIXEL

}  // namespace

HeaderScan::HeaderScan(uint8_t first, uint8_t second) {
    if (first != 'P' || second < '1' || second > '6') {
        refused_ = true;
        return;
    }
    variant_ = second - '0';
    count_ = variant_ == 1 || variant_ == 4 ? 2 : 3;
}

void HeaderScan::take(uint8_t byte) {
    if (ended()) return;
    if (inComment_) {
        inComment_ = !pnm::endsComment(byte);
        return;
    }
    switch (pnm::classOf(byte)) {
    case ByteClass::CommentStart: inComment_ = true; break;
    case ByteClass::Digit: {
        int64_t &number = numbers_[field_];
        number = number * 10 + pnm::digitValue(byte);
        tooLarge_ = number > kLimits[field_];
        refused_ = tooLarge_;
        inNumber_ = true;
        break;
    }
    case ByteClass::Separator:
        if (inNumber_) complete_ = ++field_ == count_;
        inNumber_ = false;
        break;
    case ByteClass::Other: refused_ = true; break;
    }
}

int64_t HeaderScan::limitOf(int count) { return kLimits[count]; }

int32_t HeaderScan::bitsPerPixel() const { return variant_ == 0 ? 0 : kBitsPerPixel[variant_ - 1]; }

int HeaderScan::samplesPerPixel() const { return bitsPerPixel() / 8; }

int64_t HeaderScan::lineBytes() const {
    const int64_t width = numbers_[0];
    if (variant_ == 1) return width;
    if (variant_ == 4) return (width + 7) / 8;
    // Binary samples above 255 take two bytes.
    const int64_t sampleBytes = variant_ > 3 && numbers_[2] > 255 ? 2 : 1;
    return width * samplesPerPixel() * sampleBytes;
}

bool HeaderScan::fits() const {
    if (refused_) return false;
    const int64_t width = numbers_[0], height = numbers_[1];
    // Rows without pixels would cost a host a call each and no bytes of the file.
    if (width == 0 && height > 0) return false;
    // A row in the file and in memory, and the image in memory, must fit the host's signed 32-bit
    // words.
    const int64_t memLine = FLT_ROW_BYTES_WIDE(width, bitsPerPixel());
    return lineBytes() <= kMaxWord && memLine <= kMaxWord && memLine * height <= kMaxWord;
}

int64_t HeaderScan::rasterBytes() const {
    if (!fits() || variant_ <= 3) return 0;
    return lineBytes() * numbers_[1];
}

}  // namespace pnmhost
