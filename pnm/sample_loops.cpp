// Chooses the row reader's loops once, at the level chosen for them.
#include "pnm/sample_loops.h"

#include <atomic>

namespace pnm {

namespace {

std::atomic<const SampleLoops *> loopsInUse{nullptr};

}  // namespace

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
        loops = &sampleLoopsOf(chosenSimdLevel());
        loopsInUse.store(loops, std::memory_order_relaxed);
    }
    return *loops;
}

void useSimdLevel(SimdLevel level) {
    const SimdLevel best = bestSimdLevel();
    loopsInUse.store(&sampleLoopsOf(level <= best ? level : best), std::memory_order_relaxed);
}

}  // namespace pnm
