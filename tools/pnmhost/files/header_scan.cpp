/*
 * Parses a PNM header one byte at a time, so it can come from a stream, and derives the size of
 * the raster behind it. The constructor's two magic bytes fix how many numbers take() gathers;
 * rasterBytes() gives 0 until the last of them is complete.
 */
#include "tools/pnmhost/files/header_scan.h"

#include <limits>

#include "tools/pnmhost/streaming/row_bytes.h"

namespace pnmhost {
namespace {

constexpr int64_t kMaxWord = std::numeric_limits<int32_t>::max();
// Width and height fit the host's signed 32-bit words; a sample takes at most 16 bits.
constexpr int64_t kLimits[3] = {kMaxWord, kMaxWord, 65535};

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
        // The newline that closes a comment is used up here and separates nothing, so "12#x",
        // newline, "3" reads as 123.
        inComment_ = byte != '\n';
    } else if (byte == '#') {
        inComment_ = true;
    } else if (byte >= '0' && byte <= '9') {
        int64_t &number = numbers_[field_];
        // Cannot overflow: a number within its limit, at most 2147483647, still fits 64 bits after
        // one more digit.
        number = number * 10 + (byte - '0');
        refused_ = number > kLimits[field_];
        inNumber_ = true;
    } else if (isSeparator(byte)) {
        // Only the first separator after a digit counts, and the last number needs one too.
        if (inNumber_) complete_ = ++field_ == count_;
        inNumber_ = false;
    } else {
        refused_ = true;
    }
}

int64_t HeaderScan::rasterBytes() const {
    if (!complete_ || refused_ || variant_ <= 3) return 0;
    const int64_t width = numbers_[0], height = numbers_[1];
    const int32_t bitsPerPixel = variant_ == 4 ? 1 : variant_ == 5 ? 8 : 24;
    // The image in memory must fit the host's signed 32-bit words, or the module refuses it.
    if (rowBytesFor(static_cast<int32_t>(width), bitsPerPixel) * height > kMaxWord) return 0;
    const int64_t sampleBytes = numbers_[2] > 255 ? 2 : 1;
    // Bits are padded to whole bytes per row: width 10 takes 2.
    const int64_t rowBytes = variant_ == 4   ? (width + 7) / 8
                             : variant_ == 5 ? width * sampleBytes
                                             : 3 * width * sampleBytes;
    return rowBytes * height;
}

}  // namespace pnmhost
