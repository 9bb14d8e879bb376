// fltSave: writes one of the host's bitmaps as a file, its rows fetched through the host's
// callbacks. Each helper below owns one resource and releases it on every path through it.
#include <cstddef>
#include <cstdint>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "host/kernel.h"

namespace {

// The call's own words beside its state.
struct SaveFrame {
    FltSaveRequest *request;
    FltCodecState state{};
    uint8_t *buffers[2] = {nullptr, nullptr}; // the host's strip buffer, then the line buffer
    uintptr_t convHandle = 0;
    FltPaletteHandle palette = 0;
    int32_t paletteFirst = 0;
    int32_t file = 0;
};

constexpr int32_t kCreateFlags =
    KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_BINARY;

// The request is byte-packed, but its flags word sits on a 4-byte boundary (filter/filter.h).
int32_t *flagsOf(FltSaveRequest *request) {
    auto *record = reinterpret_cast<unsigned char *>(request);
    return reinterpret_cast<int32_t *>(record + offsetof(FltSaveRequest, flags));
}

// Strip by strip from the image's top row; a bottom-up bitmap is asked from its last row up.
int32_t writeRows(SaveFrame &frame, FltRowTransfer &rows) {
    const FltSaveRequest *request = frame.request;
    const int32_t stripRows = frame.state.stripRows;
    for (int64_t row = 0; row < frame.state.height; row += stripRows) {
        rows.rowsTarget = static_cast<int32_t>(row + stripRows);
        const FltBitmap *bitmap = request->bitmap;
        const int64_t bitmapRow =
            bitmap->orientation == FLT_ORIENTATION_BOTTOM_UP ? bitmap->height - row - 1 : row;
        int32_t status = request->rowsCallback(
            request->bitmap, frame.convHandle, frame.buffers[0], static_cast<int32_t>(bitmapRow),
            stripRows, request->flags, request->userA, request->userB, frame.palette);
        if (status != FLT_SUCCESS) return status;
        status = pnmSaveDispatch(FLT_OP_WRITE_ROWS, frame.file, &rows);
        if (status != FLT_SUCCESS) return status;
    }
    return FLT_SUCCESS;
}

// Header, palette and rows into the open file. A successful save ends here, while its file is
// still open; a failed one ends in fltSave, without it.
int32_t writeFile(SaveFrame &frame) {
    FltCodecState &state = frame.state;
    // Hosts expect a header that cannot be written to be reported as a lack of memory.
    if (pnmSaveDispatch(FLT_OP_WRITE_HEADER, frame.file, &state) != FLT_SUCCESS) {
        return FLT_ERR_NO_MEMORY;
    }
    FltPaletteTransfer palette{&state, frame.palette};
    int32_t status = FLT_SUCCESS;
    if (frame.paletteFirst != 0) {
        status = pnmSaveDispatch(FLT_OP_WRITE_PALETTE, frame.file, &palette);
        if (status != FLT_SUCCESS) return status;
    }

    FltRowTransfer rows{&state, frame.buffers, 0};
    pnmSaveDispatch(FLT_OP_BEGIN_WRITE_ROWS, frame.file, &rows);
    status = writeRows(frame, rows);
    if (status != FLT_SUCCESS) return status;
    pnmSaveDispatch(FLT_OP_END_WRITE_ROWS, frame.file, &rows);

    if (frame.paletteFirst == 0) {
        status = pnmSaveDispatch(FLT_OP_WRITE_PALETTE, frame.file, &palette);
        if (status != FLT_SUCCESS) return status;
    }
    pnmSaveDispatch(FLT_OP_END_SAVE, frame.file, &state);
    return FLT_SUCCESS;
}

// The file is open for the header and the rows alone. A failed save leaves what it wrote.
int32_t createAndWrite(SaveFrame &frame) {
    frame.file = kernelOpenFile(frame.request->fileName, kCreateFlags, KERNEL_PERMISSION_WRITABLE);
    if (frame.file < 0) return FLT_ERR_FILE_OPEN;
    const int32_t status = writeFile(frame);
    kernelCloseFile(frame.file);
    return status;
}

// The host's conversion is set up around the file and undone after it, also when setting it
// up failed.
int32_t convertAndWrite(SaveFrame &frame) {
    FltSaveRequest *request = frame.request;
    int32_t *flags = flagsOf(request);
    int32_t status = request->prepareCallback(
        request->bitmap, &frame.convHandle, frame.state.bitsPerPixel, flags, &frame.buffers[0],
        frame.state.stripRows, request->userA, request->userB, &frame.palette);
    if (status == FLT_SUCCESS) status = createAndWrite(frame);
    request->releaseCallback(request->bitmap, &frame.convHandle, flags, &frame.buffers[0],
                             &frame.palette);
    return status;
}

// Save setup sizes the line buffer, which lives for the rest of the save.
int32_t setUpAndWrite(SaveFrame &frame) {
    FltCodecState &state = frame.state;
    FltSaveSetup setup{&state, frame.request};
    int32_t status = pnmSaveDispatch(FLT_OP_PREPARE_SAVE, 0, &setup);
    if (status != FLT_SUCCESS) return status;
    // Save setup has refused any bitmap whose sizes the host's words cannot hold.
    state.memLineSize = flt::memLineSize(state.width, state.bitsPerPixel);
    state.imageSize = state.memLineSize * state.height;
    if (state.stripRows < 1) state.stripRows = 1;

    frame.buffers[1] = static_cast<uint8_t *>(kernelAlloc(static_cast<uint32_t>(state.fileLineSize)));
    if (frame.buffers[1] == nullptr) return FLT_ERR_NO_MEMORY;
    frame.request->flags |= state.saveFlags;
    status = convertAndWrite(frame);
    kernelFree(frame.buffers[1]);
    return status;
}

}  // namespace

extern "C" FLT_API int32_t fltSave(FltSaveRequest *request) {
    SaveFrame frame{request};
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    int32_t status = pnmSaveDispatch(FLT_OP_SAVE_SCRATCH_SIZE, 0, &frame.state.scratchSize);
    if (status != FLT_SUCCESS) return status;
    if (frame.state.scratchSize != 0) {
        frame.state.scratch = kernelAlloc(static_cast<uint32_t>(frame.state.scratchSize));
        if (frame.state.scratch == nullptr) return FLT_ERR_NO_MEMORY;
    }

    pnmSaveDispatch(FLT_OP_BEGIN_SAVE, 0, &frame.state);
    pnmSaveDispatch(FLT_OP_PALETTE_FIRST, 0, &frame.paletteFirst);
    status = setUpAndWrite(frame);
    if (status != FLT_SUCCESS) pnmSaveDispatch(FLT_OP_END_SAVE, 0, &frame.state);

    if (frame.state.scratch != nullptr) kernelFree(frame.state.scratch);
    return status;
}
