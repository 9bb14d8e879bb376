#include <gtest/gtest.h>

#include <cstdint>

#include "pnm/sample_scale.h"

namespace {

uint32_t byDivision(uint32_t sample, uint32_t maxValue) {
    const uint32_t clamped = sample < maxValue ? sample : maxValue;
    return (clamped * 255 + maxValue / 2) / maxValue;
}

// The reciprocal must give the division's result for every sample of every deep maxValue.
TEST(ByteScaler, MatchesTheDivision) {
    // Every maxValue up to 4096, then a spread of the rest up to the largest.
    for (uint32_t maxValue = 256; maxValue <= 65535; maxValue += maxValue < 4096 ? 1 : 61) {
        const pnm::ByteScaler scale(maxValue);
        // Where rounding turns: the samples next to each multiple of maxValue / 255.
        for (uint32_t level = 0; level <= 255; ++level) {
            const uint32_t turn = (level * maxValue + 127) / 255;
            for (uint32_t sample : {turn - 1, turn, turn + 1}) {
                if (sample > maxValue) continue;
                ASSERT_EQ(scale(sample), byDivision(sample, maxValue))
                    << "sample " << sample << " of " << maxValue;
            }
        }
    }
    for (uint32_t maxValue : {256u, 257u, 1000u, 4095u, 32767u, 65534u, 65535u}) {
        const pnm::ByteScaler scale(maxValue);
        for (uint32_t sample = 0; sample <= maxValue; ++sample) {
            ASSERT_EQ(scale(sample), byDivision(sample, maxValue))
                << "sample " << sample << " of " << maxValue;
        }
    }
}

TEST(ByteScaler, SixteenBitShortcutMatchesTheDivision) {
    for (uint32_t sample = 0; sample <= 65535; ++sample) {
        ASSERT_EQ(pnm::scaleFrom16Bits(sample), byDivision(sample, 65535)) << "sample " << sample;
    }
}

TEST(ByteScaler, ClampsToMaxValue) {
    const pnm::ByteScaler scale(1000);
    EXPECT_EQ(scale(1000), 255);
    EXPECT_EQ(scale(1001), 255);
    EXPECT_EQ(scale(UINT32_MAX), 255);
    EXPECT_EQ(pnm::ByteScaler(65535)(32767), 127);
    EXPECT_EQ(pnm::ByteScaler(65535)(32768), 128);
}

}  // namespace
