// Samples of files whose maxValue exceeds a byte are brought down to bytes on loading.
#ifndef PNMFILTER_PNM_SAMPLE_SCALE_H
#define PNMFILTER_PNM_SAMPLE_SCALE_H

#include <cstdint>

namespace pnm {

// The sample, clamped to maxValue, as the nearest of 256 levels: (v * 255 + maxValue / 2) /
// maxValue. A 16-bit file has millions of samples, so the division is a multiplication by a
// reciprocal rounded up, which is exact here: the dividend stays below 2^24 and maxValue below
// 2^16, and 2^40 covers their product.
class ByteScaler {
public:
    // maxValue is above 255 and at most 65535.
    explicit constexpr ByteScaler(uint32_t maxValue)
        : maxValue_(maxValue), reciprocal_(((uint64_t{1} << kShift) + maxValue - 1) / maxValue) {}

    constexpr uint8_t operator()(uint32_t sample) const {
        const uint32_t clamped = sample < maxValue_ ? sample : maxValue_;
        const uint64_t dividend = uint64_t{clamped} * 255 + maxValue_ / 2;
        return static_cast<uint8_t>((dividend * reciprocal_) >> kShift);
    }

private:
    static constexpr int kShift = 40;
    uint32_t maxValue_;
    uint64_t reciprocal_;
};

// The same for the commonest deep files, maxValue 65535, in 32-bit steps that vectorise well:
// dividing by 2^16 - 1 is a shift with a carry-in.
constexpr uint8_t scaleFrom16Bits(uint32_t sample) {
    const uint32_t dividend = sample * 255 + 32767;
    return static_cast<uint8_t>((dividend + (dividend >> 16) + 1) >> 16);
}

}  // namespace pnm

#endif
