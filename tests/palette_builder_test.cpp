/*
 * Calls pnmReadPalette for pnmType 0 to 6 and checks the handle it stores, the colours behind that
 * handle and the CreatePalette calls the test kernel recorded. Each test starts with build, which
 * presets the palette member before the codec may overwrite it; entries then reads the colours of
 * whatever handle is there. So entries means something only after a build that made a palette.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pnm/codec.h"
#include "tests/support/kernel_fixture.h"

namespace {

using testkernel::Call;

// Tells "nothing stored" apart from a stored 0, which is what the colour types and a failed kernel
// call leave.
constexpr FltPaletteHandle kUntouched = 0xDEADu;

class PaletteBuilder : public KernelTest {
protected:
    // Sets the handle back on each call, so a second build in a loop can't pass on the handle of
    // the first.
    int32_t build(int32_t pnmType, int32_t colors) {
        FltCodecState state{};
        state.pnmType = pnmType;
        state.colors = colors;
        palette = kUntouched;
        return pnmReadPalette(0, &state, &palette);
    }

    std::vector<KernelColor> entries() const { return testkernel::paletteEntries(palette); }

    FltPaletteHandle palette = kUntouched;
};

// The size is asserted first because the loop indexes up to count; a failed assertion leaves only
// this helper.
void expectGrayRamp(const std::vector<KernelColor> &entries, size_t count) {
    ASSERT_EQ(entries.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(entries[i].red, i);
        EXPECT_EQ(entries[i].green, i);
        EXPECT_EQ(entries[i].blue, i);
        EXPECT_EQ(entries[i].extra, 0);
    }
}

TEST_F(PaletteBuilder, BilevelIsBlackThenWhite) {
    for (int32_t type : {1, 4}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(build(type, 2), FLT_SUCCESS);
        const std::vector<KernelColor> colors = entries();
        ASSERT_EQ(colors.size(), 2u);
        EXPECT_EQ(
            (std::vector<int>{colors[0].red, colors[0].green, colors[0].blue, colors[0].extra}),
            (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(
            (std::vector<int>{colors[1].red, colors[1].green, colors[1].blue, colors[1].extra}),
            (std::vector<int>{255, 255, 255, 0}));
    }
}

// Entry i is gray level i, whatever maxValue is: the last entry is white only for maxValue 255.
TEST_F(PaletteBuilder, GrayscaleIsARampOfColorsEntries) {
    for (int32_t type : {2, 5}) {
        for (int32_t colors : {256, 16, 1}) {
            SCOPED_TRACE(std::to_string(type) + " with " + std::to_string(colors));
            ASSERT_EQ(build(type, colors), FLT_SUCCESS);
            expectGrayRamp(entries(), static_cast<size_t>(colors));
        }
    }
}

TEST_F(PaletteBuilder, ColorHasNoPalette) {
    for (int32_t type : {3, 6}) {
        ASSERT_EQ(build(type, 0), FLT_SUCCESS);
        EXPECT_EQ(palette, 0u);
    }
    // Covers both types at once, as the record is not cleared between the builds.
    EXPECT_TRUE(testkernel::callsOf(Call::CreatePalette).empty());
}

TEST_F(PaletteBuilder, NoVariantStoresNothing) {
    EXPECT_EQ(build(0, 2), FLT_SUCCESS);
    EXPECT_EQ(palette, kUntouched);
    EXPECT_TRUE(testkernel::callsOf(Call::CreatePalette).empty());
}

TEST_F(PaletteBuilder, CountBeyondTheTableIsCutToIt) {
    ASSERT_EQ(build(5, 300), FLT_SUCCESS);
    expectGrayRamp(entries(), 256);
    // The cut from 300 to 256 must already be in the count that the kernel is asked for.
    EXPECT_EQ(testkernel::callsOf(Call::CreatePalette).at(0).count, 256);
}

// The kernel's handle reaches the bitmap untested, 0 included.
TEST_F(PaletteBuilder, KernelFailureIsNoFailure) {
    testkernel::failNth(Call::CreatePalette, 1);
    EXPECT_EQ(build(2, 16), FLT_SUCCESS);
    EXPECT_EQ(palette, 0u);
}

}  // namespace
