#include <gtest/gtest.h>

#include <cstring>

#include "filter/codec_state.h"
#include "filter/row_size.h"

namespace {

TEST(DefaultOp, FixedResultsByCode) {
    struct Case {
        int32_t op;
        int32_t result;
    };
    const Case cases[] = {
        {0, 0},
        {FLT_OP_READ_HEADER, FLT_ERR_FILE_FORMAT},
        {FLT_OP_PREPARE_SAVE, FLT_ERR_FILE_FORMAT},
        {FLT_OP_WRITE_HEADER, FLT_ERR_FILE_FORMAT},
        {FLT_OP_READ_ROWS, FLT_ERR_FILE_FORMAT},
        {FLT_OP_WRITE_ROWS, FLT_ERR_FILE_FORMAT},
        {FLT_OP_WRITE_PALETTE, FLT_SUCCESS},
        {FLT_OP_END_LOAD, FLT_SUCCESS},
        {FLT_OP_END_SAVE, FLT_SUCCESS},
        {FLT_OP_BEGIN_LOAD, FLT_SUCCESS},
        {FLT_OP_BEGIN_SAVE, FLT_SUCCESS},
        {FLT_OP_BEGIN_READ_ROWS, FLT_SUCCESS},
        {FLT_OP_END_READ_ROWS, FLT_SUCCESS},
        {FLT_OP_BEGIN_WRITE_ROWS, FLT_SUCCESS},
        {FLT_OP_END_WRITE_ROWS, FLT_SUCCESS},
        {19, 0},
        {-1, 0},
    };
    for (const Case &c : cases) {
        FltCodecState state{};
        state.width = 7;
        FltCodecState before = state;
        EXPECT_EQ(fltDefaultOp(c.op, 0, &state), c.result) << "op " << c.op;
        EXPECT_EQ(0, std::memcmp(&state, &before, sizeof state)) << "op " << c.op << " changed the state";
    }
}

TEST(DefaultOp, ScratchSizeStaysZero) {
    for (int32_t op : {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_SAVE_SCRATCH_SIZE}) {
        FltCodecState state{};
        EXPECT_EQ(fltDefaultOp(op, 0, &state.scratchSize), FLT_SUCCESS);
        EXPECT_EQ(state.scratchSize, 0);
    }
}

TEST(DefaultOp, ReadPaletteOnlyForDeepImages) {
    FltCodecState state{};
    state.bitsPerPixel = 24;
    FltPaletteTransfer colour{&state, 77};
    EXPECT_EQ(fltDefaultOp(FLT_OP_READ_PALETTE, 0, &colour), FLT_SUCCESS);
    EXPECT_EQ(colour.palette, 0u);

    state.bitsPerPixel = 8;
    FltPaletteTransfer gray{&state, 77};
    EXPECT_EQ(fltDefaultOp(FLT_OP_READ_PALETTE, 0, &gray), FLT_ERR_FILE_FORMAT);
    EXPECT_EQ(gray.palette, 77u);
}

TEST(DefaultOp, PaletteFirst) {
    int32_t paletteFirst = 0;
    EXPECT_EQ(fltDefaultOp(FLT_OP_PALETTE_FIRST, 0, &paletteFirst), FLT_SUCCESS);
    EXPECT_EQ(paletteFirst, 1);
}

TEST(Dispatch, UnhandledCodesReachTheDefault) {
    FltCodecState state{};
    EXPECT_EQ(pnmLoadDispatch(FLT_OP_WRITE_HEADER, 0, &state), FLT_ERR_FILE_FORMAT);
    EXPECT_EQ(pnmLoadDispatch(99, 0, &state), 0);
    EXPECT_EQ(pnmSaveDispatch(FLT_OP_READ_HEADER, 0, &state), FLT_ERR_FILE_FORMAT);
    int32_t paletteFirst = 0;
    EXPECT_EQ(pnmSaveDispatch(FLT_OP_PALETTE_FIRST, 0, &paletteFirst), FLT_SUCCESS);
    EXPECT_EQ(paletteFirst, 1);
}

TEST(RowSize, PaddedToWords) {
    EXPECT_EQ(flt::memLineSize(5, 24), 16);
    EXPECT_EQ(flt::memLineSize(5, 1), 4);
    EXPECT_EQ(flt::memLineSize(33, 1), 8);
    EXPECT_EQ(flt::memLineSize(0, 8), 0);
}

}  // namespace
