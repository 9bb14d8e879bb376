/*
 * Checks how pnmPrepareSave turns a bitmap, a format identifier and a depth into the codec state a
 * save starts from, and which inputs it refuses. A shared fixture holds the bitmap, request and
 * state; tests adjust the bitmap first, then call prepare and compare the state and the returned
 * status. Tables of cases drive most tests: accepted variants, format and depth pairs that don't
 * match, bitmaps whose sizes can't be handled, and gray palettes. The test kernel records the
 * calls made to it, so the tests also pin down when the palette is read and that a refusal comes
 * before that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "filter/status_text.h"
#include "pnm/codec.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/test_data.h"

namespace {

using testdata::grayRamp;
using testkernel::Call;

class SaveSetup : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::memset(&request, 0, sizeof request);
        // The request keeps pointing at the fixture's own bitmap, so whatever a test changes in it
        // after SetUp is what the next prepare sees.
        request.bitmap = &bitmap;
        bitmap.width = 5;
        bitmap.height = 3;
    }

    // Starts from a fresh state on each call, so one test may prepare several times without
    // results leaking from one call into the next. Words not seeded below begin as zero, which
    // lets the refusal tests read a zero there as left unwritten.
    int32_t prepare(int32_t format, int32_t bitsPerPixel) {
        request.format = format;
        request.bitsPerPixel = bitsPerPixel;
        state = FltCodecState{};
        // Words that setup must write, whatever it finds.
        state.saveFlags = state.headerSize = state.colorOrder = state.orientation = 77;
        return pnmPrepareSave(&request, &state);
    }

    // The count is passed apart from the entries so that the two can disagree: a case may claim
    // fewer colours than the palette has, or a negative number.
    void givePalette(const std::vector<KernelColor> &entries, int32_t colors) {
        bitmap.palette = testkernel::makePalette(entries);
        bitmap.colors = colors;
    }

    FltBitmap bitmap{};
    FltSaveRequest request{};
    FltCodecState state{};
};

// One accepted combination and the state expected from it. A colors value of 256 also marks the
// gray variants, from which the test derives the expected maxValue and number of palette reads.
struct VariantCase {
    const char *name;
    int32_t format, bitsPerPixel, width;
    int32_t pnmType, fileLineSize, colors;
    int32_t height = 3;
};

// The line sizes follow the format: P1 and P2 take two bytes a pixel (width 5 gives 10), P5 one,
// P3 and P6 three (15), and P4 packs eight pixels in a byte, rounded up, so width 8 gives 1 and
// width 9 gives 2. Width 0 is accepted here only together with height 0.
const VariantCase kVariantCases[] = {
    {.name = "P1 width 5",
     .format = FLT_FORMAT_PBM_ASCII,
     .bitsPerPixel = 1,
     .width = 5,
     .pnmType = 1,
     .fileLineSize = 10,
     .colors = 2},
    {.name = "P4 no pixels and no rows",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 0,
     .pnmType = 4,
     .fileLineSize = 0,
     .colors = 2,
     .height = 0},
    {.name = "P6 no pixels and no rows",
     .format = FLT_FORMAT_PPM_BINARY,
     .bitsPerPixel = 24,
     .width = 0,
     .pnmType = 6,
     .fileLineSize = 0,
     .colors = 0,
     .height = 0},
    {.name = "P4 width 1",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 1,
     .pnmType = 4,
     .fileLineSize = 1,
     .colors = 2},
    {.name = "P4 width 8",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 8,
     .pnmType = 4,
     .fileLineSize = 1,
     .colors = 2},
    {.name = "P4 width 9",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 9,
     .pnmType = 4,
     .fileLineSize = 2,
     .colors = 2},
    {.name = "P2 width 5",
     .format = FLT_FORMAT_PGM_ASCII,
     .bitsPerPixel = 8,
     .width = 5,
     .pnmType = 2,
     .fileLineSize = 10,
     .colors = 256},
    {.name = "P5 width 5",
     .format = FLT_FORMAT_PGM_BINARY,
     .bitsPerPixel = 8,
     .width = 5,
     .pnmType = 5,
     .fileLineSize = 5,
     .colors = 256},
    {.name = "P3 width 5",
     .format = FLT_FORMAT_PPM_ASCII,
     .bitsPerPixel = 24,
     .width = 5,
     .pnmType = 3,
     .fileLineSize = 15,
     .colors = 0},
    {.name = "P6 width 5",
     .format = FLT_FORMAT_PPM_BINARY,
     .bitsPerPixel = 24,
     .width = 5,
     .pnmType = 6,
     .fileLineSize = 15,
     .colors = 0},
    // One-pixel ASCII gray and colour rows still get room for the text "255 ".
    {.name = "P2 width 1",
     .format = FLT_FORMAT_PGM_ASCII,
     .bitsPerPixel = 8,
     .width = 1,
     .pnmType = 2,
     .fileLineSize = 4,
     .colors = 256},
    {.name = "P3 width 1",
     .format = FLT_FORMAT_PPM_ASCII,
     .bitsPerPixel = 24,
     .width = 1,
     .pnmType = 3,
     .fileLineSize = 4,
     .colors = 0},
    {.name = "P2 width 2",
     .format = FLT_FORMAT_PGM_ASCII,
     .bitsPerPixel = 8,
     .width = 2,
     .pnmType = 2,
     .fileLineSize = 4,
     .colors = 256},
    {.name = "P3 width 2",
     .format = FLT_FORMAT_PPM_ASCII,
     .bitsPerPixel = 24,
     .width = 2,
     .pnmType = 3,
     .fileLineSize = 6,
     .colors = 0},
};

class SaveSetupVariant : public SaveSetup, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(SaveSetupVariant, ChoosesItAndSizesTheLineBuffer) {
    const VariantCase &c = GetParam();
    // Every variant gets a full palette, so when bilevel and colour output make no palette call it
    // is because they don't want it, not because there is none.
    givePalette(grayRamp(256), 256);
    bitmap.width = c.width;
    bitmap.height = c.height;
    ASSERT_EQ(prepare(c.format, c.bitsPerPixel), FLT_SUCCESS);
    EXPECT_EQ(state.pnmType, c.pnmType);
    EXPECT_EQ(state.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(state.fileLineSize, c.fileLineSize);
    EXPECT_EQ(state.colors, c.colors);
    EXPECT_EQ(state.maxValue, c.colors == 256 ? 255 : 0);
    EXPECT_EQ(state.format, c.format);
    EXPECT_EQ(state.width, c.width);
    EXPECT_EQ(state.height, c.height);
    // These four were seeded with 77 by prepare, so a zero here proves that setup wrote them.
    EXPECT_EQ(state.saveFlags, 0);
    EXPECT_EQ(state.headerSize, 0);
    EXPECT_EQ(state.colorOrder, 0);
    EXPECT_EQ(state.orientation, 0);
    // Only gray output reads the bitmap's palette.
    EXPECT_EQ(testkernel::callsOf(Call::GetBitmapColors).size(), c.colors == 256 ? 1u : 0u);
    // The total equals the palette reads alone, so setup makes no other kind of recorded kernel
    // call.
    EXPECT_EQ(testkernel::callCount(), testkernel::callsOf(Call::GetBitmapColors).size());
}

// GoogleTest needs a distinct name for each case of a suite, so a new table entry must not reuse
// the name of another.
INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupVariant, ::testing::ValuesIn(kVariantCases), CaseName());

struct MismatchCase {
    const char *name;
    int32_t format, bitsPerPixel;
};

// Two kinds of refusal share one status: an identifier that is no known format, whatever the
// depth, and a known format paired with a depth that belongs to another one.
const MismatchCase kMismatchCases[] = {
    {.name = "identifier 101", .format = 101, .bitsPerPixel = 1},
    {.name = "identifier 108", .format = 108, .bitsPerPixel = 24},
    {.name = "identifier 0", .format = 0, .bitsPerPixel = 8},
    {.name = "smallest identifier",
     .format = std::numeric_limits<int32_t>::min(),
     .bitsPerPixel = 1},
    {.name = "largest identifier",
     .format = std::numeric_limits<int32_t>::max(),
     .bitsPerPixel = 24},
    {.name = "P1 depth 8", .format = FLT_FORMAT_PBM_ASCII, .bitsPerPixel = 8},
    {.name = "P4 depth 24", .format = FLT_FORMAT_PBM_BINARY, .bitsPerPixel = 24},
    {.name = "P2 depth 24", .format = FLT_FORMAT_PGM_ASCII, .bitsPerPixel = 24},
    {.name = "P5 depth 1", .format = FLT_FORMAT_PGM_BINARY, .bitsPerPixel = 1},
    {.name = "P3 depth 8", .format = FLT_FORMAT_PPM_ASCII, .bitsPerPixel = 8},
    {.name = "P6 depth 1", .format = FLT_FORMAT_PPM_BINARY, .bitsPerPixel = 1},
};

class SaveSetupMismatch : public SaveSetup, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(SaveSetupMismatch, IsRefused) {
    const MismatchCase &c = GetParam();
    givePalette(grayRamp(2), 2);
    EXPECT_EQ(prepare(c.format, c.bitsPerPixel), FLT_ERR_BITS_PER_PIXEL);
    // The first words are set before the checks; nothing else is.
    EXPECT_EQ(state.format, c.format);
    EXPECT_EQ(state.width, 5);
    // The zeros from here on mean two things: saveFlags and orientation held 77 and were cleared
    // before the refusal, while pnmType, bitsPerPixel and fileLineSize were zero already and must
    // not have been filled in.
    EXPECT_EQ(state.saveFlags, 0);
    EXPECT_EQ(state.orientation, 0);
    EXPECT_EQ(state.pnmType, 0);
    EXPECT_EQ(state.bitsPerPixel, 0);
    EXPECT_EQ(state.fileLineSize, 0);
    EXPECT_EQ(testkernel::callCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupMismatch, ::testing::ValuesIn(kMismatchCases), CaseName());

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct ImpossibleBitmapCase {
    const char *name;
    int32_t format, bitsPerPixel, width, height;
};

// Sizes must fit in int32_t, at most 2147483647. The P1 row needs 2 * 1100000000 bytes and the
// colour row 3 * 800000000, both too many. 65536 rows of 65536 bytes make 2^32, and the bilevel
// image has 131072 bytes a row, 2^33 in all. Rows without pixels take no bytes, so no size limit
// would catch them; they need a check of their own.
const ImpossibleBitmapCase kImpossibleBitmapCases[] = {
    {.name = "negative width",
     .format = FLT_FORMAT_PPM_BINARY,
     .bitsPerPixel = 24,
     .width = -1,
     .height = 3},
    {.name = "negative height",
     .format = FLT_FORMAT_PGM_BINARY,
     .bitsPerPixel = 8,
     .width = 5,
     .height = -1},
    {.name = "rows without pixels",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 0,
     .height = 3},
    {.name = "one row without pixels",
     .format = FLT_FORMAT_PPM_ASCII,
     .bitsPerPixel = 24,
     .width = 0,
     .height = 1},
    {.name = "the most rows without pixels",
     .format = FLT_FORMAT_PGM_BINARY,
     .bitsPerPixel = 8,
     .width = 0,
     .height = kMax},
    {.name = "P1 text of a row",
     .format = FLT_FORMAT_PBM_ASCII,
     .bitsPerPixel = 1,
     .width = 1'100'000'000,
     .height = 1},
    {.name = "colour row",
     .format = FLT_FORMAT_PPM_ASCII,
     .bitsPerPixel = 24,
     .width = 800'000'000,
     .height = 1},
    {.name = "row in memory",
     .format = FLT_FORMAT_PGM_BINARY,
     .bitsPerPixel = 8,
     .width = kMax,
     .height = 1},
    {.name = "whole image",
     .format = FLT_FORMAT_PGM_BINARY,
     .bitsPerPixel = 8,
     .width = 65536,
     .height = 65536},
    {.name = "whole bilevel image",
     .format = FLT_FORMAT_PBM_BINARY,
     .bitsPerPixel = 1,
     .width = 1 << 20,
     .height = 1 << 16},
};

class SaveSetupImpossibleBitmap : public SaveSetup,
                                  public ::testing::WithParamInterface<ImpossibleBitmapCase> {};

TEST_P(SaveSetupImpossibleBitmap, IsRefusedBeforeAnyCall) {
    const ImpossibleBitmapCase &c = GetParam();
    // A readable palette is in place, so the absence of calls below comes from the order of the
    // checks.
    givePalette(grayRamp(2), 2);
    bitmap.width = c.width;
    bitmap.height = c.height;
    EXPECT_EQ(prepare(c.format, c.bitsPerPixel), FLT_ERR_BITS_PER_PIXEL);
    EXPECT_EQ(state.fileLineSize, 0);
    EXPECT_EQ(state.bitsPerPixel, 0);
    EXPECT_EQ(testkernel::callCount(), 0u) << "not even the palette is read";
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupImpossibleBitmap,
                         ::testing::ValuesIn(kImpossibleBitmapCases), CaseName());

// 196608 bytes a row: 10923 rows are one row too many for the image size.
TEST_F(SaveSetup, TheLargestColorImageFitsAndOneRowMoreDoesNot) {
    // 10923 * 196608 is 2147549184, just over the int32_t maximum, while 10922 * 196608 is
    // 2147352576 and fits.
    bitmap.width = 65536;
    bitmap.height = 10923;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_ERR_BITS_PER_PIXEL);
    bitmap.height = 10922;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_SUCCESS);
    EXPECT_EQ(state.fileLineSize, 3 * 65536);
}

// Here askedCount is the number of entries setup requests from the kernel, which can differ from
// the count the bitmap claims.
struct GrayPaletteCase {
    const char *name;
    std::vector<KernelColor> entries;
    int32_t colors;
    int32_t askedCount, maxValue;
};

// The claimed count is brought into the range 0 to 256 before the read: -4 asks for 0 entries and
// 300 asks for 256. The maximum is taken over the three colour bytes of the entries read, so {10,
// 200, 30} gives 200.
const GrayPaletteCase kGrayPaletteCases[] = {
    {.name = "green is largest",
     .entries = {{0, 0, 0, 0}, {10, 200, 30, 0}},
     .colors = 2,
     .askedCount = 2,
     .maxValue = 200},
    {.name = "the fourth byte is not a colour",
     .entries = {{17, 3, 9, 255}},
     .colors = 1,
     .askedCount = 1,
     .maxValue = 17},
    {.name = "gray ramp",
     .entries = grayRamp(256),
     .colors = 256,
     .askedCount = 256,
     .maxValue = 255},
    {.name = "entries past colors are not looked at",
     .entries = {{5, 5, 5, 0}, {90, 90, 90, 0}},
     .colors = 1,
     .askedCount = 1,
     .maxValue = 5},
    {.name = "no entries", .entries = {}, .colors = 0, .askedCount = 0, .maxValue = 0},
    {.name = "negative count",
     .entries = {{9, 9, 9, 0}},
     .colors = -4,
     .askedCount = 0,
     .maxValue = 0},
    {.name = "more than the table holds",
     .entries = grayRamp(300),
     .colors = 300,
     .askedCount = 256,
     .maxValue = 255},
};

class SaveSetupGrayPalette : public SaveSetup,
                             public ::testing::WithParamInterface<GrayPaletteCase> {};

TEST_P(SaveSetupGrayPalette, GivesTheLargestColorByteAsMaxValue) {
    const GrayPaletteCase &c = GetParam();
    givePalette(c.entries, c.colors);
    ASSERT_EQ(prepare(FLT_FORMAT_PGM_BINARY, 8), FLT_SUCCESS);
    const auto asked = testkernel::callsOf(Call::GetBitmapColors);
    // The kernel is asked exactly once even when the count is 0, and an empty palette is still a
    // success. This has to be an ASSERT, since the next line indexes the first call.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].count, c.askedCount);
    EXPECT_EQ(state.maxValue, c.maxValue);
    // The colour count follows from the largest value, not from the number of entries: two entries
    // with a maximum of 200 give 201, and no entries give 1.
    EXPECT_EQ(state.colors, c.maxValue + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupGrayPalette, ::testing::ValuesIn(kGrayPaletteCases),
                         CaseName());

TEST_F(SaveSetup, FailedPaletteReadIsPassedOn) {
    bitmap.palette = 0;  // names no palette: the test kernel answers -3
    bitmap.colors = 2;
    EXPECT_EQ(prepare(FLT_FORMAT_PGM_ASCII, 8), -3) << flt::describeStatus(-3);
    // The type, depth and line size are settled before the palette is read, so they stay in the
    // state after the failure. maxValue and colors come from the palette and remain 0, unlike an
    // empty palette, which leaves colors at 1.
    EXPECT_EQ(state.pnmType, 2);
    EXPECT_EQ(state.bitsPerPixel, 8);
    EXPECT_EQ(state.fileLineSize, 10);
    EXPECT_EQ(state.maxValue, 0);
    EXPECT_EQ(state.colors, 0);
}

}  // namespace
