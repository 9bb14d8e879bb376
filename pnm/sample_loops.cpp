// Chooses the row reader's loops once, from what the CPU runs.
#include "pnm/sample_loops.h"

#include <atomic>

namespace pnm {

namespace {

SimdLevel detectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // A module's constructors may run before the CPU model is filled in.
    __builtin_cpu_init();
    // The builtin also asks whether the OS saves the AVX registers.
    if (kAvx2Loops != nullptr && __builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    if (kSse41Loops != nullptr && __builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
#endif
    return SimdLevel::Plain;
}

std::atomic<const SampleLoops *> loopsInUse{nullptr};

}  // namespace

SimdLevel bestSimdLevel() {
    static const SimdLevel best = detectSimdLevel();
    return best;
}

const SampleLoops &sampleLoopsOf(SimdLevel level) {
    switch (level) {
    case SimdLevel::Avx2:
        if (kAvx2Loops != nullptr) return *kAvx2Loops;
        break;
    case SimdLevel::Sse41:
        if (kSse41Loops != nullptr) return *kSse41Loops;
        break;
    case SimdLevel::Plain: break;
    }
    return kPlainLoops;
}

const SampleLoops &sampleLoops() {
    const SampleLoops *loops = loopsInUse.load(std::memory_order_relaxed);
    if (loops == nullptr) {
        // Every thread that gets here stores the same pointer.
        loops = &sampleLoopsOf(bestSimdLevel());
        loopsInUse.store(loops, std::memory_order_relaxed);
    }
    return *loops;
}

void useSimdLevel(SimdLevel level) {
    const SimdLevel best = bestSimdLevel();
    loopsInUse.store(&sampleLoopsOf(level <= best ? level : best), std::memory_order_relaxed);
}

}  // namespace pnm
