// The text of every byte sample as an ASCII raster carries it: shortest decimal, then a space.
#ifndef PNMFILTER_PNM_SAMPLE_TEXT_H
#define PNMFILTER_PNM_SAMPLE_TEXT_H

#include <array>
#include <cstdint>

namespace pnm {

struct SampleText {
    char bytes[4];
    uint8_t length;  // 2 to 4
};

constexpr std::array<SampleText, 256> makeSampleTexts() {
    std::array<SampleText, 256> texts{};
    for (int value = 0; value < 256; ++value) {
        SampleText &text = texts[value];
        if (value >= 100) text.bytes[text.length++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text.bytes[text.length++] = static_cast<char>('0' + value / 10 % 10);
        text.bytes[text.length++] = static_cast<char>('0' + value % 10);
        text.bytes[text.length++] = ' ';
    }
    return texts;
}

inline constexpr std::array<SampleText, 256> kSampleTexts = makeSampleTexts();

}  // namespace pnm

#endif
