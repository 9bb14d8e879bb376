// The pixel data of a PNM file counted as the module reads it: where the image's last sample
// ends, so that a stream is read no further, and where a plain raster goes wrong. Plain PBM
// pixels are "0" and "1", other bytes are skipped and "#" starts a comment to the end of the
// line; plain PGM and PPM samples are decimal numbers, each ended by a separator.
#ifndef PNMHOST_RASTER_SCAN_H
#define PNMHOST_RASTER_SCAN_H

#include <cstddef>
#include <cstdint>

#include "pnm/byte_class.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pnmhost {

enum class RasterEnd : uint8_t {
    More,               // the image lacks bytes
    Complete,           // its last sample has ended: no byte after it belongs to the image
    NotASample,         // a byte of a plain PGM or PPM that may not stand between samples
    PastThirtyTwoBits,  // a plain sample of a maxval above 255 that does not fit 32 bits
};

class RasterScan {
public:
    // For numbers that fit (HeaderScan::fits()).
    explicit RasterScan(const HeaderScan &header);

    // Takes bytes in order up to the one that ends the scan; returns how many it took.
    size_t take(const uint8_t *bytes, size_t count);
    RasterEnd end() const { return end_; }
    // The fewest bytes the rest of the image can take: a read of this many never takes a byte
    // after the image.
    int64_t leastLeft() const;
    // Units done and in all: pixels of a plain PBM, samples of a plain PGM or PPM, bytes of a
    // binary raster.
    int64_t done() const { return done_; }
    int64_t total() const { return total_; }
    // Within the digits of a plain sample.
    bool inNumber() const { return inNumber_; }

private:
    size_t takeBits(const uint8_t *bytes, size_t count);
    size_t takeSamples(const uint8_t *bytes, size_t count);

    int variant_;
    bool wide_;  // plain samples of a maxval above 255, which the module keeps whole
    int64_t total_;
    int64_t done_ = 0;
    uint64_t value_ = 0;
    bool inNumber_ = false;
    pnm::BilevelText bits_;  // a P1 raster's comments, read as the module reads them
    RasterEnd end_ = RasterEnd::More;
};

}  // namespace pnmhost

#endif
