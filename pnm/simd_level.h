// The vector level of the row reader's loops: the best this CPU and build run, unless
// PNMFILTER_SIMD asks for a lower one, for benchmarks and bug reports. pnmhost links this too, so
// that it can say which level the module uses.
#ifndef PNMFILTER_PNM_SIMD_LEVEL_H
#define PNMFILTER_PNM_SIMD_LEVEL_H

#include <cstdint>

namespace pnm {

enum class SimdLevel : uint8_t {
    Plain,
    Sse41,
    Avx2,
};

// The variable that chooses a level: plain, sse41 or avx2.
inline constexpr const char *kSimdVariable = "PNMFILTER_SIMD";

// The highest level this CPU and build run, found once.
SimdLevel bestSimdLevel();
// The level asked for, clamped to the best; the best when nothing, or no level's name, is asked.
SimdLevel simdLevelFor(SimdLevel best, const char *asked);
// simdLevelFor the best and PNMFILTER_SIMD, read once.
SimdLevel chosenSimdLevel();
// plain, sse41 or avx2, as PNMFILTER_SIMD spells them.
const char *simdLevelName(SimdLevel level);

}  // namespace pnm

#endif
