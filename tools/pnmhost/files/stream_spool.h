// How much of an input that comes as a stream (standard input, a FIFO, a device) pnmhost copies
// into its spool: what the command needs and no more, so that an endless stream ends the command
// and a stream another program shares keeps what follows the image.
#ifndef PNMHOST_STREAM_SPOOL_H
#define PNMHOST_STREAM_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pnmhost {

enum class StreamNeed {
    Header,  // a describe: the header
    Image,   // a load: the header and the pixel data, up to the image's last sample
};

// The platform's side: reads from the stream, and writes to the spool.
struct StreamEnds {
    // Up to count bytes into buffer: how many came, 0 at the end of the stream, negative on a
    // failure.
    std::function<int64_t(uint8_t *buffer, size_t count)> read;
    // All of count bytes; false on a failure.
    std::function<bool(const uint8_t *bytes, size_t count)> write;
};

enum class SpoolEnd {
    Done,
    ReadFailed,
    WriteFailed
};

// Copies the magic, then the header byte by byte up to the byte that ends it, then, for a load,
// the pixel data up to the byte that ends the image's last sample (counted as the module counts
// it, for the plain variants too) or that the module refuses. A stream that is not PNM, or whose
// header the module refuses, is read no further, but for the rest of a number too large that a
// detail quotes: the module and the diagnosis then say why from what was copied.
SpoolEnd spoolStream(const StreamEnds &ends, StreamNeed need);

}  // namespace pnmhost

#endif
