// Finds the vector level once, from what the CPU runs and what PNMFILTER_SIMD asks.
#include "pnm/simd_level.h"

#include <cstdlib>
#include <cstring>

namespace pnm {

namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Plain, SimdLevel::Sse41, SimdLevel::Avx2};

SimdLevel detectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // A module's constructors may run before the CPU model is filled in.
    __builtin_cpu_init();
    // The builtin also asks whether the OS saves the AVX registers.
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
#endif
    return SimdLevel::Plain;
}

}  // namespace

SimdLevel bestSimdLevel() {
    static const SimdLevel best = detectSimdLevel();
    return best;
}

SimdLevel simdLevelFor(SimdLevel best, const char *asked) {
    if (asked == nullptr) return best;
    for (const SimdLevel level : kLevels) {
        if (std::strcmp(asked, simdLevelName(level)) == 0) return level < best ? level : best;
    }
    return best;
}

SimdLevel chosenSimdLevel() {
    static const SimdLevel chosen = simdLevelFor(bestSimdLevel(), std::getenv(kSimdVariable));
    return chosen;
}

const char *simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Sse41: return "sse41";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Plain: break;
    }
    return "plain";
}

}  // namespace pnm
