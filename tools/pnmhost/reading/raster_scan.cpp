/*
 * Counts a raster's units towards a total fixed by the header, and stops at the byte that
 * completes the image or spoils it. Binary rasters are counted by arithmetic alone, while plain
 * ones are read byte by byte. Because the count, the value and the place within a number are kept
 * between calls, a block may end inside a sample.
 */
#include "tools/pnmhost/reading/raster_scan.h"

#include <algorithm>
#include <limits>

#include "pnm/byte_class.h"

namespace pnmhost {
namespace {

using pnm::ByteClass;

}  // namespace

RasterScan::RasterScan(const HeaderScan &header)
    : variant_(header.variant()), wide_(header.number(2) > 255) {
    const int64_t height = header.number(1);
    if (variant_ == 1) {
        total_ = header.number(0) * height;
    } else if (variant_ <= 3) {
        total_ = header.number(0) * header.samplesPerPixel() * height;
    } else {
        total_ = header.rasterBytes();
    }
    // An image without pixels is complete before the first take().
    if (total_ == 0) end_ = RasterEnd::Complete;
}

size_t RasterScan::take(const uint8_t *bytes, size_t count) {
    if (end_ != RasterEnd::More) return 0;
    if (variant_ == 1) return takeBits(bytes, count);
    if (variant_ <= 3) return takeSamples(bytes, count);
    const auto taken = static_cast<size_t>(std::min<int64_t>(total_ - done_, count));
    done_ += static_cast<int64_t>(taken);
    if (done_ == total_) end_ = RasterEnd::Complete;
    return taken;
}

int64_t RasterScan::leastLeft() const {
    if (end_ != RasterEnd::More) return 0;
    const int64_t left = total_ - done_;
    // A comment still needs its line end; every plain sample needs a digit and a separator, the
    // one in progress only its separator.
    if (variant_ == 1) return left + (bits_.inComment() ? 1 : 0);
    // With 3 samples left and one of them in progress, 2 * 3 - 1 = 5: its separator, then a digit
    // and a separator for each of the other two.
    if (variant_ <= 3) return 2 * left - (inNumber_ ? 1 : 0);
    return left;
}

size_t RasterScan::takeBits(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bits_.takes(bytes[i]) && ++done_ == total_) {
            end_ = RasterEnd::Complete;
            return i + 1;
        }
    }
    return count;
}

size_t RasterScan::takeSamples(const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (pnm::classOf(byte)) {
        case ByteClass::Digit:
            // Only a sample kept whole must fit; byte samples keep their low byte.
            value_ = wide_ ? value_ * 10 + pnm::digitValue(byte) : 0;
            inNumber_ = true;
            // Checked after each digit, so value_ is below 2^32 before the next one and ten times
            // it cannot overflow 64 bits.
            if (value_ > std::numeric_limits<uint32_t>::max()) {
                end_ = RasterEnd::PastThirtyTwoBits;
                return i + 1;
            }
            break;
        case ByteClass::Separator:
            // A sample counts at its separator, not at its last digit, and further separators in a
            // run count nothing.
            if (inNumber_ && ++done_ == total_) end_ = RasterEnd::Complete;
            value_ = 0;
            inNumber_ = false;
            if (end_ == RasterEnd::Complete) return i + 1;
            break;
        case ByteClass::CommentStart:
        case ByteClass::Other: end_ = RasterEnd::NotASample; return i + 1;
        }
    }
    return count;
}

}  // namespace pnmhost
