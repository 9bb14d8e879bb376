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
        request.bitmap = &bitmap;
        bitmap.width = 5;
        bitmap.height = 3;
    }

    int32_t prepare(int32_t format, int32_t bitsPerPixel) {
        request.format = format;
        request.bitsPerPixel = bitsPerPixel;
        state = FltCodecState{};
        // Words that setup must write, whatever it finds.
        state.saveFlags = state.headerSize = state.colorOrder = state.orientation = 77;
        return pnmPrepareSave(&request, &state);
    }

    void givePalette(const std::vector<KernelColor> &entries, int32_t colors) {
        bitmap.palette = testkernel::makePalette(entries);
        bitmap.colors = colors;
    }

    FltBitmap bitmap{};
    FltSaveRequest request{};
    FltCodecState state{};
};

struct VariantCase : testsupport::NamedCase {
    int32_t format, bitsPerPixel, width;
    int32_t pnmType, fileLineSize, colors;
    int32_t height = 3;
};

const VariantCase kVariantCases[] = {
    {"P1 width 5", FLT_FORMAT_PBM_ASCII, 1, 5, 1, 10, 2},
    {"P4 no pixels and no rows", FLT_FORMAT_PBM_BINARY, 1, 0, 4, 0, 2, 0},
    {"P6 no pixels and no rows", FLT_FORMAT_PPM_BINARY, 24, 0, 6, 0, 0, 0},
    {"P4 width 1", FLT_FORMAT_PBM_BINARY, 1, 1, 4, 1, 2},
    {"P4 width 8", FLT_FORMAT_PBM_BINARY, 1, 8, 4, 1, 2},
    {"P4 width 9", FLT_FORMAT_PBM_BINARY, 1, 9, 4, 2, 2},
    {"P2 width 5", FLT_FORMAT_PGM_ASCII, 8, 5, 2, 10, 256},
    {"P5 width 5", FLT_FORMAT_PGM_BINARY, 8, 5, 5, 5, 256},
    {"P3 width 5", FLT_FORMAT_PPM_ASCII, 24, 5, 3, 15, 0},
    {"P6 width 5", FLT_FORMAT_PPM_BINARY, 24, 5, 6, 15, 0},
    // One-pixel ASCII gray and colour rows still get room for the text "255 ".
    {"P2 width 1", FLT_FORMAT_PGM_ASCII, 8, 1, 2, 4, 256},
    {"P3 width 1", FLT_FORMAT_PPM_ASCII, 24, 1, 3, 4, 0},
    {"P2 width 2", FLT_FORMAT_PGM_ASCII, 8, 2, 2, 4, 256},
    {"P3 width 2", FLT_FORMAT_PPM_ASCII, 24, 2, 3, 6, 0},
};

class SaveSetupVariant : public SaveSetup, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(SaveSetupVariant, ChoosesItAndSizesTheLineBuffer) {
    const VariantCase &c = GetParam();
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
    EXPECT_EQ(state.saveFlags, 0);
    EXPECT_EQ(state.headerSize, 0);
    EXPECT_EQ(state.colorOrder, 0);
    EXPECT_EQ(state.orientation, 0);
    // Only gray output reads the bitmap's palette.
    EXPECT_EQ(testkernel::callsOf(Call::GetBitmapColors).size(), c.colors == 256 ? 1u : 0u);
    EXPECT_EQ(testkernel::callCount(), testkernel::callsOf(Call::GetBitmapColors).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupVariant, ::testing::ValuesIn(kVariantCases), CaseName());

struct MismatchCase : testsupport::NamedCase {
    int32_t format, bitsPerPixel;
};

const MismatchCase kMismatchCases[] = {
    {"identifier 101", 101, 1},
    {"identifier 108", 108, 24},
    {"identifier 0", 0, 8},
    {"smallest identifier", std::numeric_limits<int32_t>::min(), 1},
    {"largest identifier", std::numeric_limits<int32_t>::max(), 24},
    {"P1 depth 8", FLT_FORMAT_PBM_ASCII, 8},
    {"P4 depth 24", FLT_FORMAT_PBM_BINARY, 24},
    {"P2 depth 24", FLT_FORMAT_PGM_ASCII, 24},
    {"P5 depth 1", FLT_FORMAT_PGM_BINARY, 1},
    {"P3 depth 8", FLT_FORMAT_PPM_ASCII, 8},
    {"P6 depth 1", FLT_FORMAT_PPM_BINARY, 1},
};

class SaveSetupMismatch : public SaveSetup, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(SaveSetupMismatch, IsRefused) {
    const MismatchCase &c = GetParam();
    givePalette(grayRamp(2), 2);
    EXPECT_EQ(prepare(c.format, c.bitsPerPixel), FLT_ERR_BITS_PER_PIXEL);
    // The first words are set before the checks; nothing else is.
    EXPECT_EQ(state.format, c.format);
    EXPECT_EQ(state.width, 5);
    EXPECT_EQ(state.saveFlags, 0);
    EXPECT_EQ(state.orientation, 0);
    EXPECT_EQ(state.pnmType, 0);
    EXPECT_EQ(state.bitsPerPixel, 0);
    EXPECT_EQ(state.fileLineSize, 0);
    EXPECT_EQ(testkernel::callCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupMismatch, ::testing::ValuesIn(kMismatchCases), CaseName());

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct ImpossibleBitmapCase : testsupport::NamedCase {
    int32_t format, bitsPerPixel, width, height;
};

const ImpossibleBitmapCase kImpossibleBitmapCases[] = {
    {"negative width", FLT_FORMAT_PPM_BINARY, 24, -1, 3},
    {"negative height", FLT_FORMAT_PGM_BINARY, 8, 5, -1},
    {"rows without pixels", FLT_FORMAT_PBM_BINARY, 1, 0, 3},
    {"one row without pixels", FLT_FORMAT_PPM_ASCII, 24, 0, 1},
    {"the most rows without pixels", FLT_FORMAT_PGM_BINARY, 8, 0, kMax},
    {"P1 text of a row", FLT_FORMAT_PBM_ASCII, 1, 1'100'000'000, 1},
    {"colour row", FLT_FORMAT_PPM_ASCII, 24, 800'000'000, 1},
    {"row in memory", FLT_FORMAT_PGM_BINARY, 8, kMax, 1},
    {"whole image", FLT_FORMAT_PGM_BINARY, 8, 65536, 65536},
    {"whole bilevel image", FLT_FORMAT_PBM_BINARY, 1, 1 << 20, 1 << 16},
};

class SaveSetupImpossibleBitmap : public SaveSetup,
                                  public ::testing::WithParamInterface<ImpossibleBitmapCase> {};

TEST_P(SaveSetupImpossibleBitmap, IsRefusedBeforeAnyCall) {
    const ImpossibleBitmapCase &c = GetParam();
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
    bitmap.width = 65536;
    bitmap.height = 10923;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_ERR_BITS_PER_PIXEL);
    bitmap.height = 10922;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_SUCCESS);
    EXPECT_EQ(state.fileLineSize, 3 * 65536);
}

struct GrayPaletteCase : testsupport::NamedCase {
    std::vector<KernelColor> entries;
    int32_t colors;
    int32_t askedCount, maxValue;
};

const GrayPaletteCase kGrayPaletteCases[] = {
    {"green is largest", {{0, 0, 0, 0}, {10, 200, 30, 0}}, 2, 2, 200},
    {"the fourth byte is not a colour", {{17, 3, 9, 255}}, 1, 1, 17},
    {"gray ramp", grayRamp(256), 256, 256, 255},
    {"entries past colors are not looked at", {{5, 5, 5, 0}, {90, 90, 90, 0}}, 1, 1, 5},
    {"no entries", {}, 0, 0, 0},
    {"negative count", {{9, 9, 9, 0}}, -4, 0, 0},
    {"more than the table holds", grayRamp(300), 300, 256, 255},
};

class SaveSetupGrayPalette : public SaveSetup,
                             public ::testing::WithParamInterface<GrayPaletteCase> {};

TEST_P(SaveSetupGrayPalette, GivesTheLargestColorByteAsMaxValue) {
    const GrayPaletteCase &c = GetParam();
    givePalette(c.entries, c.colors);
    ASSERT_EQ(prepare(FLT_FORMAT_PGM_BINARY, 8), FLT_SUCCESS);
    const auto asked = testkernel::callsOf(Call::GetBitmapColors);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].count, c.askedCount);
    EXPECT_EQ(state.maxValue, c.maxValue);
    EXPECT_EQ(state.colors, c.maxValue + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSetupGrayPalette, ::testing::ValuesIn(kGrayPaletteCases),
                         CaseName());

TEST_F(SaveSetup, FailedPaletteReadIsPassedOn) {
    bitmap.palette = 0;  // names no palette: the test kernel answers -3
    bitmap.colors = 2;
    EXPECT_EQ(prepare(FLT_FORMAT_PGM_ASCII, 8), -3) << flt::describeStatus(-3);
    EXPECT_EQ(state.pnmType, 2);
    EXPECT_EQ(state.bitsPerPixel, 8);
    EXPECT_EQ(state.fileLineSize, 10);
    EXPECT_EQ(state.maxValue, 0);
    EXPECT_EQ(state.colors, 0);
}

}  // namespace
