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
    Image,   // a load: the header and the pixel data; all of the stream for the ASCII variants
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
// exactly the pixel data that a binary header asks for, or the rest of an ASCII stream. A stream
// that is not PNM, or whose header the module refuses, is read no further: the module then says
// why from what was copied.
SpoolEnd spoolStream(const StreamEnds &ends, StreamNeed need);

}  // namespace pnmhost

#endif
