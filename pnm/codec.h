// The PNM codec's operations, as the two dispatchers call them.
#ifndef PNMFILTER_PNM_CODEC_H
#define PNMFILTER_PNM_CODEC_H

#include <cstdint>

#include "filter/codec_state.h"

// Reading.
int32_t pnmReadHeader(int32_t file, FltCodecState *state);
int32_t pnmReadPalette(int32_t file, FltCodecState *state, FltPaletteHandle *paletteOut);
int32_t pnmReadRows(int32_t file, FltCodecState *state, uint8_t *strip, uint8_t *line,
                    int32_t rowsTarget);
// The fewest bytes that one complete row of the state's image takes in the file.
int64_t pnmLeastRowBytes(const FltCodecState *state);

// Writing.
int32_t pnmPrepareSave(FltSaveRequest *request, FltCodecState *state);
int32_t pnmWriteHeader(int32_t file, FltCodecState *state);
int32_t pnmWriteRows(int32_t file, FltCodecState *state, uint8_t *strip, uint8_t *line,
                     int32_t rowsTarget);
// The row writer's second header, after the last row, with the maxval that the rows gave.
int32_t pnmRewriteHeader(int32_t file, FltCodecState *state);

#endif
