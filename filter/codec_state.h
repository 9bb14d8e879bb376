/* The operation protocol between the entry points and a codec: the state record they share, the
 * operation codes, the contexts passed with them, the two dispatchers and the default handler. */
#ifndef PNMFILTER_FILTER_CODEC_STATE_H
#define PNMFILTER_FILTER_CODEC_STATE_H

#include <stddef.h>
#include <stdint.h>

#include "filter/filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 24 words, zeroed by every entry point before its first operation. */
/* clang-format off */
typedef struct FltCodecState {
    int32_t colorOrder;   /* 0 */
    int32_t width;        /* 1 */
    int32_t height;       /* 2 */
    int32_t colors;       /* 3 palette entries */
    int32_t format;       /* 4 FLT_FORMAT_... */
    int32_t imageSize;    /* 5 memLineSize * height */
    int32_t saveFlags;    /* 6 ORed into the host's conversion flags */
    int32_t pnmType;      /* 7 the digit of the magic */
    int32_t pageNumber;   /* 8 */
    int32_t totalPages;   /* 9 */
    void *scratch;        /* 10 the codec's scratch block, if it asked for one */
    int32_t headerSize;   /* 11 load: offset of the pixel data; save: header bytes written */
    int32_t scratchSize;  /* 12 */
    int32_t bitsPerPixel; /* 13 1, 8 or 24 */
    int32_t maxValue;     /* 14 */
    char infoText[20];    /* 15-19 */
    int32_t orientation;  /* 20 */
    int32_t stripRows;    /* 21 */
    int32_t fileLineSize; /* 22 bytes of the line buffer */
    int32_t memLineSize;  /* 23 bytes of one row in memory, a multiple of 4 */
} FltCodecState;
/* clang-format on */

#if UINTPTR_MAX == 0xFFFFFFFFu
FLT_LAYOUT_ASSERT(offsetof(FltCodecState, scratch) == 10 * 4, "FltCodecState.scratch");
FLT_LAYOUT_ASSERT(offsetof(FltCodecState, infoText) == 15 * 4, "FltCodecState.infoText");
FLT_LAYOUT_ASSERT(offsetof(FltCodecState, memLineSize) == 23 * 4, "FltCodecState.memLineSize");
FLT_LAYOUT_ASSERT(sizeof(FltCodecState) == 96, "FltCodecState size");
#endif

typedef enum FltOp {
    FLT_OP_LOAD_SCRATCH_SIZE = 1,
    FLT_OP_SAVE_SCRATCH_SIZE = 2,
    FLT_OP_READ_HEADER = 3,
    FLT_OP_PREPARE_SAVE = 4,
    FLT_OP_WRITE_HEADER = 5,
    FLT_OP_READ_ROWS = 6,
    FLT_OP_WRITE_ROWS = 7,
    FLT_OP_READ_PALETTE = 8,
    FLT_OP_WRITE_PALETTE = 9,
    FLT_OP_PALETTE_FIRST = 10,
    FLT_OP_END_LOAD = 11,
    FLT_OP_END_SAVE = 12,
    FLT_OP_BEGIN_LOAD = 13,
    FLT_OP_BEGIN_SAVE = 14,
    FLT_OP_BEGIN_READ_ROWS = 15,
    FLT_OP_END_READ_ROWS = 16,
    FLT_OP_BEGIN_WRITE_ROWS = 17,
    FLT_OP_END_WRITE_ROWS = 18
} FltOp;

/* Context of the row operations. buffers[0] is the strip buffer, buffers[1] the line buffer. */
typedef struct FltRowTransfer {
    FltCodecState *state;
    uint8_t **buffers;
    int32_t rowsTarget; /* rows done once the current strip is done */
} FltRowTransfer;

/* Context of the palette operations. */
typedef struct FltPaletteTransfer {
    FltCodecState *state;
    FltPaletteHandle palette;
} FltPaletteTransfer;

/* Context of FLT_OP_PREPARE_SAVE. */
typedef struct FltSaveSetup {
    FltCodecState *state;
    FltSaveRequest *request;
} FltSaveSetup;

/* file is the kernel's handle of the open file, 0 when none is open. */
int32_t pnmLoadDispatch(int32_t op, int32_t file, void *context);
int32_t pnmSaveDispatch(int32_t op, int32_t file, void *context);
int32_t fltDefaultOp(int32_t op, int32_t file, void *context);
/* The fewest bytes of the file that one complete row takes, once the header has been read: a load
 * refuses a file too short for one before it allocates for it. */
int64_t pnmLoadLeastRowBytes(const FltCodecState *state);

#ifdef __cplusplus
}
#endif

#endif
