#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter/codec_run.h"
#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "tests/support/op_recorder.h"

namespace {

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
    FltPaletteTransfer color{&state, 77};
    EXPECT_EQ(fltDefaultOp(FLT_OP_READ_PALETTE, 0, &color), FLT_SUCCESS);
    EXPECT_EQ(color.palette, 0u);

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

// What reaches the default handler through the dispatchers that the entry points use: an
// operation of the other side is no operation of this codec, a format failure; a code that no
// operation has gets 0. Neither touches its context. (The brackets and the palette write that a
// host's save and load pass through are checked by what they leave: the save and load tests.)
TEST(Dispatch, OperationsOfTheOtherSideAreFormatFailures) {
    struct Side {
        flt::Dispatch dispatch;
        std::vector<int32_t> foreignOps;
    };
    const Side sides[] = {
        {pnmLoadDispatch, {FLT_OP_PREPARE_SAVE, FLT_OP_WRITE_HEADER, FLT_OP_WRITE_ROWS}},
        {pnmSaveDispatch, {FLT_OP_READ_HEADER, FLT_OP_READ_ROWS}},
    };
    for (const Side &side : sides) {
        for (int32_t op : side.foreignOps) {
            SCOPED_TRACE(oprecorder::opName(op));
            FltCodecState state{};
            state.width = 7;
            const FltCodecState before = state;
            EXPECT_EQ(side.dispatch(op, 0, &state), FLT_ERR_FILE_FORMAT);
            EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0) << "the state is untouched";
        }
    }
}

TEST(Dispatch, UnknownCodesGetZero) {
    for (flt::Dispatch dispatch : {pnmLoadDispatch, pnmSaveDispatch}) {
        for (int32_t op : {0, 19, 99, -1}) {
            SCOPED_TRACE(op);
            FltCodecState state{};
            state.width = 7;
            const FltCodecState before = state;
            EXPECT_EQ(dispatch(op, 0, &state), 0);
            EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0) << "the state is untouched";
        }
    }
}

TEST(Dispatch, PaletteFirstReachesTheDefault) {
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
