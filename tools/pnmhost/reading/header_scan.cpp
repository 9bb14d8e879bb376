#include "tools/pnmhost/reading/header_scan.h"

#include <limits>

#include "filter/filter.h"

namespace pnmhost {
namespace {

constexpr int64_t kMaxWord = std::numeric_limits<int32_t>::max();
// Width and height fit the host's signed 32-bit words; a sample takes at most 16 bits.
constexpr int64_t kLimits[3] = {kMaxWord, kMaxWord, 65535};

// Bits per pixel in memory of P1 to P6, from the module's table of the variants, which lists them
// in the order of their magic.
#define PNMHOST_BITS_PER_PIXEL(format, magic, family, plain, bitsPerPixel) bitsPerPixel,
constexpr int32_t kBitsPerPixel[] = {FLT_VARIANTS(PNMHOST_BITS_PER_PIXEL)};
#undef PNMHOST_BITS_PER_PIXEL

bool isSeparator(uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ' || byte == 0xFF;
}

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
        inComment_ = byte != '\n';
    } else if (byte == '#') {
        inComment_ = true;
    } else if (byte >= '0' && byte <= '9') {
        int64_t &number = numbers_[field_];
        number = number * 10 + (byte - '0');
        tooLarge_ = number > kLimits[field_];
        refused_ = tooLarge_;
        inNumber_ = true;
    } else if (isSeparator(byte)) {
        if (inNumber_) complete_ = ++field_ == count_;
        inNumber_ = false;
    } else {
        refused_ = true;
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

int64_t HeaderScan::rasterBytes() const {
    if (!complete_ || refused_ || variant_ <= 3) return 0;
    // The image in memory must fit the host's signed 32-bit words, or the module refuses it.
    const int64_t height = numbers_[1];
    if (FLT_ROW_BYTES_WIDE(numbers_[0], bitsPerPixel()) * height > kMaxWord) return 0;
    return lineBytes() * height;
}

}  // namespace pnmhost
