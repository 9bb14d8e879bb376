/*
 * Feeds a file's header to a HeaderScan byte by byte and takes the third number from it; the
 * overload for a name opens the file and leaves the reading to the one for a handle.
 */
#include "tools/pnmhost/reading/header_maxval.h"

#include "host/kernel.h"
#include "tools/pnmhost/files/kernel_file.h"
#include "tools/pnmhost/reading/header_scan.h"

namespace pnmhost {
namespace {

// False at the end of the file or on a failed read.
bool nextByte(int32_t file, uint8_t &byte) { return kernelReadFile(file, &byte, 1) == 1; }

}  // namespace

std::optional<int32_t> readMaxval(const std::string &file) {
    const KernelFile opened(file);
    if (opened.handle() < 0) return std::nullopt;
    return readMaxval(opened.handle());
}

std::optional<int32_t> readMaxval(int32_t kernelFile) {
    uint8_t magic[2] = {0, 0};
    if (kernelSeekFile(kernelFile, 0, KERNEL_SEEK_START) != 0 || !nextByte(kernelFile, magic[0]) ||
        !nextByte(kernelFile, magic[1])) {
        return std::nullopt;
    }
    HeaderScan scan(magic[0], magic[1]);
    // A bilevel header has no third number.
    if (scan.variant() == 1 || scan.variant() == 4) return 1;
    uint8_t byte = 0;
    while (!scan.ended() && nextByte(kernelFile, byte)) scan.take(byte);
    // A file that ends early is not refused: it gives the digits read so far, or 0.
    if (scan.refused()) return std::nullopt;
    return static_cast<int32_t>(scan.number(2));
}

}  // namespace pnmhost
