// Bytes, texts, palettes and statuses that many tests build their cases from.
#ifndef PNMFILTER_TESTS_TEST_DATA_H
#define PNMFILTER_TESTS_TEST_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/kernel.h"

// A string of the literal's bytes, NULs included: "P5 1 1 255\n\0"_b.
inline std::string operator""_b(const char *text, size_t size) { return std::string(text, size); }

namespace testdata {

// What every header the module writes holds between its magic and its numbers.
inline const std::string kCommentLine = "\n# QORN Tech.\n";

// What a test host's callback returns when it stops a call on its own account: when it will go no
// further, and when it has no memory for what the module asks.
constexpr int32_t kHostGaveUp = 0x6E0;
constexpr int32_t kHostNoMemory = 0x6E1;

// A gray palette whose entry i is the level i.
inline std::vector<KernelColor> grayRamp(int count) {
    std::vector<KernelColor> entries;
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<uint8_t>(i);
        entries.push_back({level, level, level, 0});
    }
    return entries;
}

}  // namespace testdata

#endif
