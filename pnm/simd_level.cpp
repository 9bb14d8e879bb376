// Finds the vector level once, from what the CPU runs and what PNMFILTER_SIMD asks.
#include "pnm/simd_level.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace pnm {

namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Plain, SimdLevel::Sse41, SimdLevel::Avx2};

#if defined(__x86_64__) || defined(__i386__)
// The registers the OS saves on a switch (XCR0): SSE's and AVX's both, or AVX cannot be used.
bool osSavesAvxRegisters() {
    uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr uint32_t kSseAndAvxState = 0x6;
    return (low & kSseAndAvxState) == kSseAndAvxState;
}
#endif

// Asked of the CPU directly, on the first use: the compiler's own detection runs as a constructor
// when the module is loaded, whatever the host then does with it.
SimdLevel detectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return SimdLevel::Plain;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    const bool avx = (ecx & bit_AVX) != 0 && (ecx & bit_OSXSAVE) != 0 && osSavesAvxRegisters();
    if (avx && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        if ((ebx & bit_AVX2) != 0) return SimdLevel::Avx2;
    }
    if (sse41) return SimdLevel::Sse41;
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
