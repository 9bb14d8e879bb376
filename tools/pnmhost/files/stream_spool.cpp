#include "tools/pnmhost/files/stream_spool.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pnm/byte_class.h"
#include "tools/pnmhost/reading/diagnosis.h"
#include "tools/pnmhost/reading/header_scan.h"
#include "tools/pnmhost/reading/raster_scan.h"

namespace pnmhost {
namespace {

// A header that has not ended after this many bytes never will: no image needs a longer one.
constexpr size_t kMostHeaderBytes = size_t{1} << 20;
constexpr size_t kCopyBlock = size_t{1} << 16;

// Reads until count bytes have come or the stream ends; -1 on a failure.
int64_t readFully(const StreamEnds &ends, uint8_t *buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const int64_t more = ends.read(buffer + got, count - got);
        if (more < 0) return -1;
        if (more == 0) break;
        got += static_cast<size_t>(more);
    }
    return static_cast<int64_t>(got);
}

// Copies the raster up to the byte that ends the image, or that the module refuses in it. Each
// read asks for no more than the image still takes, so none reaches past its last sample.
SpoolEnd copyRaster(const StreamEnds &ends, const HeaderScan &header) {
    std::vector<uint8_t> block(kCopyBlock);
    RasterScan raster(header);
    while (raster.end() == RasterEnd::More) {
        const auto asked = static_cast<size_t>(std::min<int64_t>(kCopyBlock, raster.leastLeft()));
        const int64_t got = ends.read(block.data(), asked);
        if (got < 0) return SpoolEnd::ReadFailed;
        if (got == 0) break;
        raster.take(block.data(), static_cast<size_t>(got));
        if (!ends.write(block.data(), static_cast<size_t>(got))) return SpoolEnd::WriteFailed;
    }
    return SpoolEnd::Done;
}

// The digits after the one that made a header number too large, as many as a detail quotes, so
// that a stream's detail quotes the number as a file's does.
SpoolEnd copyQuotedDigits(const StreamEnds &ends) {
    uint8_t byte = 0;
    for (size_t more = 0; more <= kShownDigits; ++more) {
        const int64_t one = ends.read(&byte, 1);
        if (one < 0) return SpoolEnd::ReadFailed;
        if (one == 0) break;
        if (!ends.write(&byte, 1)) return SpoolEnd::WriteFailed;
        if (pnm::classOf(byte) != pnm::ByteClass::Digit) break;
    }
    return SpoolEnd::Done;
}

}  // namespace

SpoolEnd spoolStream(const StreamEnds &ends, StreamNeed need) {
    uint8_t magic[2] = {0, 0};
    const int64_t got = readFully(ends, magic, 2);
    if (got < 0) return SpoolEnd::ReadFailed;
    if (!ends.write(magic, static_cast<size_t>(got))) return SpoolEnd::WriteFailed;
    if (got < 2) return SpoolEnd::Done;

    // One byte a read: a stream is left just after its header.
    HeaderScan scan(magic[0], magic[1]);
    std::string header;
    uint8_t byte = 0;
    while (!scan.ended() && header.size() < kMostHeaderBytes) {
        const int64_t one = ends.read(&byte, 1);
        if (one < 0) return SpoolEnd::ReadFailed;
        if (one == 0) break;
        header += static_cast<char>(byte);
        scan.take(byte);
    }
    if (!ends.write(reinterpret_cast<const uint8_t *>(header.data()), header.size())) {
        return SpoolEnd::WriteFailed;
    }
    if (scan.tooLarge()) return copyQuotedDigits(ends);
    if (need == StreamNeed::Header || !scan.ended() || !scan.fits()) return SpoolEnd::Done;
    return copyRaster(ends, scan);
}

}  // namespace pnmhost
