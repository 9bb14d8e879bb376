#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "filter/status_text.h"
#include "pnm/codec.h"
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

TEST_F(SaveSetup, ChoosesTheVariantAndSizesTheLineBuffer) {
    struct Case {
        int32_t format, bitsPerPixel, width;
        int32_t pnmType, fileLineSize, colors;
        int32_t height = 3;
    };
    const Case cases[] = {
        {FLT_FORMAT_PBM_ASCII, 1, 5, 1, 10, 2},
        {FLT_FORMAT_PBM_BINARY, 1, 0, 4, 0, 2, 0},
        {FLT_FORMAT_PPM_BINARY, 24, 0, 6, 0, 0, 0},
        {FLT_FORMAT_PBM_BINARY, 1, 1, 4, 1, 2},
        {FLT_FORMAT_PBM_BINARY, 1, 8, 4, 1, 2},
        {FLT_FORMAT_PBM_BINARY, 1, 9, 4, 2, 2},
        {FLT_FORMAT_PGM_ASCII, 8, 5, 2, 10, 256},
        {FLT_FORMAT_PGM_BINARY, 8, 5, 5, 5, 256},
        {FLT_FORMAT_PPM_ASCII, 24, 5, 3, 15, 0},
        {FLT_FORMAT_PPM_BINARY, 24, 5, 6, 15, 0},
        // One-pixel ASCII gray and colour rows still get room for the text "255 ".
        {FLT_FORMAT_PGM_ASCII, 8, 1, 2, 4, 256},
        {FLT_FORMAT_PPM_ASCII, 24, 1, 3, 4, 0},
        {FLT_FORMAT_PGM_ASCII, 8, 2, 2, 4, 256},
        {FLT_FORMAT_PPM_ASCII, 24, 2, 3, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
        SetUp();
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
}

TEST_F(SaveSetup, RefusesFormatsAndDepthsThatDoNotBelongTogether) {
    struct Case {
        int32_t format, bitsPerPixel;
    };
    const Case cases[] = {
        {101, 1}, {108, 24}, {0, 8}, {std::numeric_limits<int32_t>::min(), 1},
        {std::numeric_limits<int32_t>::max(), 24},
        {FLT_FORMAT_PBM_ASCII, 8}, {FLT_FORMAT_PBM_BINARY, 24}, {FLT_FORMAT_PGM_ASCII, 24},
        {FLT_FORMAT_PGM_BINARY, 1}, {FLT_FORMAT_PPM_ASCII, 8}, {FLT_FORMAT_PPM_BINARY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " depth " << c.bitsPerPixel);
        SetUp();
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
}

TEST_F(SaveSetup, RefusesBitmapsWhoseSizesDoNotFitTheHostsWords) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char *why;
        int32_t format, bitsPerPixel, width, height;
    };
    const Case cases[] = {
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        givePalette(grayRamp(2), 2);
        bitmap.width = c.width;
        bitmap.height = c.height;
        EXPECT_EQ(prepare(c.format, c.bitsPerPixel), FLT_ERR_BITS_PER_PIXEL);
        EXPECT_EQ(state.fileLineSize, 0);
        EXPECT_EQ(state.bitsPerPixel, 0);
        EXPECT_EQ(testkernel::callCount(), 0u) << "not even the palette is read";
    }
    // 196608 bytes a row: 10923 rows are one row too many for the image size.
    SetUp();
    bitmap.width = 65536;
    bitmap.height = 10923;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_ERR_BITS_PER_PIXEL);
    bitmap.height = 10922;
    EXPECT_EQ(prepare(FLT_FORMAT_PPM_BINARY, 24), FLT_SUCCESS);
    EXPECT_EQ(state.fileLineSize, 3 * 65536);
}

TEST_F(SaveSetup, GrayMaxValueIsTheLargestColorByteOfThePalette) {
    struct Case {
        const char *why;
        std::vector<KernelColor> entries;
        int32_t colors;
        int32_t askedCount, maxValue;
    };
    const Case cases[] = {
        {"green is largest", {{0, 0, 0, 0}, {10, 200, 30, 0}}, 2, 2, 200},
        {"the fourth byte is not a colour", {{17, 3, 9, 255}}, 1, 1, 17},
        {"gray ramp", grayRamp(256), 256, 256, 255},
        {"entries past colors are not looked at", {{5, 5, 5, 0}, {90, 90, 90, 0}}, 1, 1, 5},
        {"no entries", {}, 0, 0, 0},
        {"negative count", {{9, 9, 9, 0}}, -4, 0, 0},
        {"more than the table holds", grayRamp(300), 300, 256, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        givePalette(c.entries, c.colors);
        ASSERT_EQ(prepare(FLT_FORMAT_PGM_BINARY, 8), FLT_SUCCESS);
        const auto asked = testkernel::callsOf(Call::GetBitmapColors);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].count, c.askedCount);
        EXPECT_EQ(state.maxValue, c.maxValue);
        EXPECT_EQ(state.colors, c.maxValue + 1);
    }
}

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
