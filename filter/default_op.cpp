// What every codec gets for the operations it does not implement.
#include "filter/codec_state.h"

extern "C" int32_t fltDefaultOp(int32_t op, int32_t /*file*/, void *context) {
    switch (op) {
    case FLT_OP_LOAD_SCRATCH_SIZE:
    case FLT_OP_SAVE_SCRATCH_SIZE: return FLT_SUCCESS;  // no scratch memory: scratchSize stays 0
    case FLT_OP_READ_HEADER:
    case FLT_OP_PREPARE_SAVE:
    case FLT_OP_WRITE_HEADER:
    case FLT_OP_READ_ROWS:
    case FLT_OP_WRITE_ROWS: return FLT_ERR_FILE_FORMAT;
    case FLT_OP_READ_PALETTE: {
        // Only deep images may come without a palette.
        auto *transfer = static_cast<FltPaletteTransfer *>(context);
        if (transfer->state->bitsPerPixel <= 8) return FLT_ERR_FILE_FORMAT;
        transfer->palette = 0;
        return FLT_SUCCESS;
    }
    case FLT_OP_WRITE_PALETTE: return FLT_SUCCESS;
    case FLT_OP_PALETTE_FIRST: *static_cast<int32_t *>(context) = 1; return FLT_SUCCESS;
    case FLT_OP_END_LOAD:
    case FLT_OP_END_SAVE:
    case FLT_OP_BEGIN_LOAD:
    case FLT_OP_BEGIN_SAVE:
    case FLT_OP_BEGIN_READ_ROWS:
    case FLT_OP_END_READ_ROWS:
    case FLT_OP_BEGIN_WRITE_ROWS:
    case FLT_OP_END_WRITE_ROWS: return FLT_SUCCESS;
    default: return 0;
    }
}
