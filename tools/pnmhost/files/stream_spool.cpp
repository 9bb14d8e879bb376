#include "tools/pnmhost/files/stream_spool.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tools/pnmhost/reading/header_scan.h"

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

// Copies up to count bytes, or to the end of the stream when count is negative.
SpoolEnd copyOn(const StreamEnds &ends, int64_t count) {
    std::vector<uint8_t> block(kCopyBlock);
    constexpr int64_t kWhole = std::numeric_limits<int64_t>::max();
    for (int64_t left = count < 0 ? kWhole : count; left > 0;) {
        const auto asked = static_cast<size_t>(std::min<int64_t>(kCopyBlock, left));
        const int64_t got = ends.read(block.data(), asked);
        if (got < 0) return SpoolEnd::ReadFailed;
        if (got == 0) break;
        if (!ends.write(block.data(), static_cast<size_t>(got))) return SpoolEnd::WriteFailed;
        left -= got;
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
    if (need == StreamNeed::Header || !scan.ended() || scan.refused()) return SpoolEnd::Done;
    const bool ascii = scan.variant() <= 3;
    return copyOn(ends, ascii ? -1 : scan.rasterBytes());
}

}  // namespace pnmhost
