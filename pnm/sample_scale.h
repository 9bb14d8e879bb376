// Samples of files whose maxValue exceeds a byte are brought down to bytes on loading.
#ifndef PNMFILTER_PNM_SAMPLE_SCALE_H
#define PNMFILTER_PNM_SAMPLE_SCALE_H

#include <cstdint>

namespace pnm {

// The sample, clamped to maxValue, as the nearest of 256 levels. maxValue is above 255 here, so
// there is no division by zero, and 65535 * 255 stays far inside 32 bits.
constexpr uint8_t scaleToByte(uint32_t sample, uint32_t maxValue) {
    const uint32_t clamped = sample < maxValue ? sample : maxValue;
    return static_cast<uint8_t>((clamped * 255 + maxValue / 2) / maxValue);
}

}  // namespace pnm

#endif
