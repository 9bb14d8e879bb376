// fltSave: writes one of the host's bitmaps as a file, its rows fetched through the host's
// callbacks. Each resource is a guard declared where it is acquired, so it is released in the
// reverse order on every path: the file, the host's conversion, the line buffer, the codec's
// end operation, the scratch block.
#include <cstdint>

#include "filter/codec_run.h"
#include "filter/codec_state.h"
#include "filter/host_conversion.h"
#include "filter/kernel_block.h"
#include "filter/kernel_file.h"
#include "filter/row_size.h"
#include "host/kernel.h"

namespace {

using flt::HostConversion;

constexpr int32_t kCreateFlags =
    KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_BINARY;

// Strip by strip from the image's top row; a bottom-up bitmap is asked from its last row up. The
// bitmap's fields are read afresh for each strip.
int32_t writeRows(const FltSaveRequest &request, const HostConversion &conversion,
                  FltCodecState &state, int32_t file, FltRowTransfer &rows) {
    const int32_t stripRows = state.stripRows;
    for (int64_t row = 0; row < state.height; row += stripRows) {
        rows.rowsTarget = static_cast<int32_t>(row + stripRows);
        const FltBitmap *bitmap = request.bitmap;
        const int64_t bitmapRow =
            bitmap->orientation == FLT_ORIENTATION_BOTTOM_UP ? bitmap->height - row - 1 : row;
        int32_t status = conversion.deliver(static_cast<int32_t>(bitmapRow), stripRows);
        if (status != FLT_SUCCESS) return status;
        status = pnmSaveDispatch(FLT_OP_WRITE_ROWS, file, &rows);
        if (status != FLT_SUCCESS) return status;
    }
    return FLT_SUCCESS;
}

}  // namespace

extern "C" FLT_API int32_t FLT_CALL fltSave(FltSaveRequest *request) {
    FltCodecState state{};
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    flt::KernelBlock scratch;
    int32_t status =
        flt::allocateScratch(pnmSaveDispatch, FLT_OP_SAVE_SCRATCH_SIZE, state, scratch);
    if (status != FLT_SUCCESS) return status;

    flt::CodecRun codec(pnmSaveDispatch, FLT_OP_BEGIN_SAVE, FLT_OP_END_SAVE, state);
    int32_t paletteFirst = 0;
    pnmSaveDispatch(FLT_OP_PALETTE_FIRST, 0, &paletteFirst);
    FltSaveSetup setup{&state, request};
    status = pnmSaveDispatch(FLT_OP_PREPARE_SAVE, 0, &setup);
    if (status != FLT_SUCCESS) return status;
    // Save setup has refused any bitmap whose sizes the host's words cannot hold.
    flt::setMemorySizes(state);
    if (state.stripRows < 1) state.stripRows = 1;

    // The host's strip buffer, then the line buffer: the row operations take them as a pair.
    uint8_t *buffers[2] = {nullptr, nullptr};
    const flt::KernelBlock line(static_cast<uint32_t>(state.fileLineSize));
    if (!line) return FLT_ERR_NO_MEMORY;
    buffers[1] = line.bytes();
    request->flags |= state.saveFlags;

    const HostConversion conversion(request, state, &buffers[0]);
    if (conversion.status() != FLT_SUCCESS) return conversion.status();

    // A failed save leaves what it wrote.
    const flt::KernelFile file(request->fileName, kCreateFlags, KERNEL_PERMISSION_WRITABLE);
    if (!file) return FLT_ERR_FILE_OPEN;
    // Hosts expect a header that cannot be written to be reported as a lack of memory.
    if (pnmSaveDispatch(FLT_OP_WRITE_HEADER, file.handle(), &state) != FLT_SUCCESS) {
        return FLT_ERR_NO_MEMORY;
    }
    FltPaletteTransfer palette{&state, conversion.palette()};
    if (paletteFirst != 0) {
        status = pnmSaveDispatch(FLT_OP_WRITE_PALETTE, file.handle(), &palette);
        if (status != FLT_SUCCESS) return status;
    }

    FltRowTransfer rows{&state, buffers, 0};
    pnmSaveDispatch(FLT_OP_BEGIN_WRITE_ROWS, file.handle(), &rows);
    status = writeRows(*request, conversion, state, file.handle(), rows);
    if (status != FLT_SUCCESS) return status;
    pnmSaveDispatch(FLT_OP_END_WRITE_ROWS, file.handle(), &rows);

    if (paletteFirst == 0) {
        status = pnmSaveDispatch(FLT_OP_WRITE_PALETTE, file.handle(), &palette);
        if (status != FLT_SUCCESS) return status;
    }
    // A successful save ends while its file is still open; a failed one ends without it.
    codec.end(file.handle());
    return FLT_SUCCESS;
}
