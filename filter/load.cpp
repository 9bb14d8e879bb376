// fltLoad: opens a file by name, decodes it through the codec and hands its rows to the host,
// strip by strip.
#include <algorithm>
#include <cstring>

#include "filter/codec_run.h"
#include "filter/codec_state.h"
#include "filter/kernel_block.h"
#include "filter/kernel_file.h"
#include "filter/row_size.h"
#include "host/kernel.h"

namespace {

using flt::KernelBlock;

struct Strip {
    int32_t flags;
    int32_t rowCount;
    int32_t rowsTarget;
};

// What the host and the codec are told about the strip that starts at firstRow. Its end is
// computed wide: firstRow + stripRows may pass the largest row number.
Strip stripAt(int64_t firstRow, const FltCodecState &state) {
    const int64_t end = firstRow + state.stripRows;
    int32_t flags = FLT_STRIP_ALWAYS;
    if (firstRow == 0) flags |= FLT_STRIP_FIRST;
    if (end >= state.height) flags |= FLT_STRIP_LAST;
    const int64_t rowCount = std::min<int64_t>(state.stripRows, state.height - firstRow);
    return {flags, static_cast<int32_t>(rowCount),
            static_cast<int32_t>(std::min(end, flt::kMaxHostWord))};
}

// The codec writes every byte of a row's pixels and leaves the fill after them alone; the host
// must find zeros there, not stale heap. Only the rows just decoded are touched, so a strip that
// a header claims but the file never fills stays untouched memory.
void clearFill(uint8_t *strip, const FltCodecState &state, int32_t rows) {
    const int32_t pixels = flt::pixelBytes(state.width, state.bitsPerPixel);
    const auto fill = static_cast<size_t>(state.memLineSize - pixels);
    if (fill == 0) return;
    for (int64_t row = 0; row < rows; ++row) {
        std::memset(strip + row * state.memLineSize + pixels, 0, fill);
    }
}

// The row loop: the codec decodes each strip, then the host takes it. The end bracket runs only
// when every strip got through.
int32_t deliverRows(const FltLoadRequest &request, FltCodecState &state, int32_t file,
                    uint8_t *buffers[2]) {
    FltRowTransfer rows{&state, buffers, 0};
    pnmLoadDispatch(FLT_OP_BEGIN_READ_ROWS, file, &rows);
    kernelSeekFile(file, state.headerSize, KERNEL_SEEK_START);
    request.bitmap->colorOrder = state.colorOrder;
    request.bitmap->orientation = state.orientation;

    for (int64_t row = 0; row < state.height; row += state.stripRows) {
        const Strip strip = stripAt(row, state);
        rows.rowsTarget = strip.rowsTarget;
        if (pnmLoadDispatch(FLT_OP_READ_ROWS, file, &rows) != FLT_SUCCESS) {
            return FLT_ERR_FILE_FORMAT;
        }
        clearFill(buffers[0], state, strip.rowCount);
        const int32_t status =
            request.rowCallback(request.hostContext, request.bitmap, buffers[0], strip.flags,
                                static_cast<int32_t>(row), strip.rowCount, request.userData);
        if (status != FLT_SUCCESS) return status;
    }
    pnmLoadDispatch(FLT_OP_END_READ_ROWS, file, &rows);
    return FLT_SUCCESS;
}

// How many complete rows the bytes after the header could make at most; -1 when the file's size
// does not bound them: no rows to read, rows that take no bytes, or a kernel that cannot tell
// the size. The file goes back to the pixel data, where the header reader left it, so that the
// rows start there even when one of the two seeks to it fails.
int64_t rowsTheFileCanHold(int32_t file, const FltCodecState &state) {
    const int64_t leastRow = pnmLoadLeastRowBytes(&state);
    if (state.height <= 0 || leastRow <= 0) return -1;
    const int32_t end = kernelSeekFile(file, 0, KERNEL_SEEK_END);
    if (end < 0) return -1;
    kernelSeekFile(file, state.headerSize, KERNEL_SEEK_START);
    return std::max<int64_t>(int64_t{end} - state.headerSize, 0) / leastRow;
}

// Everything between opening and closing the file. Any failure of the header, palette or rows is
// a file the module cannot decode, whatever the codec said.
int32_t decodeFile(const FltLoadRequest &request, FltCodecState &state, int32_t file) {
    state.pageNumber = request.pageNumber;
    if (pnmLoadDispatch(FLT_OP_READ_HEADER, file, &state) != FLT_SUCCESS) {
        return FLT_ERR_FILE_FORMAT;
    }
    if (state.stripRows < 1) state.stripRows = 1;
    // The header reader has bounded the row and the image to the host's 32-bit words.
    flt::setMemorySizes(state);

    FltPaletteTransfer palette{&state, 0};
    if (pnmLoadDispatch(FLT_OP_READ_PALETTE, file, &palette) != FLT_SUCCESS) {
        return FLT_ERR_FILE_FORMAT;
    }
    // The palette is the bitmap's from here on, whatever happens later.
    request.bitmap->palette = palette.palette;

    // A file too short for one row would fail at the first; it is refused before buffers are
    // sized from its header's claims, and one that holds a few rows gets a strip of no more.
    const int64_t rowsHeld = rowsTheFileCanHold(file, state);
    if (rowsHeld == 0) return FLT_ERR_FILE_FORMAT;
    if (rowsHeld > 0 && rowsHeld < state.stripRows) {
        state.stripRows = static_cast<int32_t>(rowsHeld);
    }

    // The strip, computed wide, must fit one block of the host's signed 32-bit size.
    const int64_t stripSize = int64_t{state.memLineSize} * state.stripRows;
    if (stripSize > flt::kMaxHostWord) return FLT_ERR_NO_MEMORY;
    const KernelBlock strip(static_cast<uint32_t>(stripSize));
    if (!strip) return FLT_ERR_NO_MEMORY;
    const KernelBlock line(static_cast<uint32_t>(state.fileLineSize));
    if (!line) return FLT_ERR_NO_MEMORY;

    uint8_t *buffers[2] = {strip.bytes(), line.bytes()};
    return deliverRows(request, state, file, buffers);
}

}  // namespace

extern "C" FLT_API int32_t FLT_CALL fltLoad(FltLoadRequest *request) {
    FltCodecState state{};
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    KernelBlock scratch;
    const int32_t sized =
        flt::allocateScratch(pnmLoadDispatch, FLT_OP_LOAD_SCRATCH_SIZE, state, scratch);
    if (sized != FLT_SUCCESS) return sized;

    flt::CodecRun codec(pnmLoadDispatch, FLT_OP_BEGIN_LOAD, FLT_OP_END_LOAD, state);
    const flt::KernelFile file(request->fileName, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (!file) return FLT_ERR_FILE_OPEN;
    const int32_t status = decodeFile(*request, state, file.handle());
    // The codec ends while the file is still open.
    codec.end(file.handle());
    return status;
}
