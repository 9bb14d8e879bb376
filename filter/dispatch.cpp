// The two dispatchers: the one place where the protocol meets the PNM codec.
#include "filter/codec_state.h"
#include "pnm/codec.h"

// Each operation code fixes the type behind context, so a cast here must match the record the
// caller passes; codes without a case go to fltDefaultOp unchanged.
extern "C" int32_t pnmLoadDispatch(int32_t op, int32_t file, void *context) {
    switch (op) {
    case FLT_OP_READ_HEADER: return pnmReadHeader(file, static_cast<FltCodecState *>(context));
    case FLT_OP_READ_ROWS: {
        auto *rows = static_cast<FltRowTransfer *>(context);
        return pnmReadRows(file, rows->state, rows->buffers[0], rows->buffers[1], rows->rowsTarget);
    }
    case FLT_OP_READ_PALETTE: {
        auto *transfer = static_cast<FltPaletteTransfer *>(context);
        return pnmReadPalette(file, transfer->state, &transfer->palette);
    }
    // Scratch size requests end here: the default succeeds without touching scratchSize, so
    // allocateScratch finds the zeroed state's 0 and takes no block.
    default: return fltDefaultOp(op, file, context);
    }
}

extern "C" int64_t pnmLoadLeastRowBytes(const FltCodecState *state) {
    return pnmLeastRowBytes(state);
}

extern "C" int32_t pnmSaveDispatch(int32_t op, int32_t file, void *context) {
    switch (op) {
    case FLT_OP_PREPARE_SAVE: {
        auto *setup = static_cast<FltSaveSetup *>(context);
        return pnmPrepareSave(setup->request, setup->state);
    }
    case FLT_OP_WRITE_HEADER: return pnmWriteHeader(file, static_cast<FltCodecState *>(context));
    case FLT_OP_WRITE_ROWS: {
        auto *rows = static_cast<FltRowTransfer *>(context);
        return pnmWriteRows(file, rows->state, rows->buffers[0], rows->buffers[1],
                            rows->rowsTarget);
    }
    // FLT_OP_WRITE_PALETTE lands here and succeeds with nothing written, while a load operation
    // such as FLT_OP_READ_ROWS gets FLT_ERR_FILE_FORMAT.
    default: return fltDefaultOp(op, file, context);
    }
}
