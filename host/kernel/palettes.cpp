// Palettes: copies of colour tables behind 32-bit handles.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/kernel.h"
#include "host/kernel/never_destroyed.h"

namespace {

constexpr int32_t kFailure = -1;

using Palette = std::vector<KernelColor>;

// One mutex guards both the map and the counter. Each public method takes it, while unusedHandle
// relies on its caller, add, already holding it.
class PaletteTable {
public:
    // 0 when there is no memory for it.
    FltPaletteHandle add(Palette palette) {
        const std::lock_guard guard(lock_);
        try {
            const FltPaletteHandle handle = unusedHandle();
            // If this allocation throws, the number just drawn stays used up and the next add
            // moves on to a later one.
            palettes_.emplace(handle, std::move(palette));
            return handle;
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }

    void release(FltPaletteHandle handle) {
        const std::lock_guard guard(lock_);
        // Erasing a handle that is not in the map does nothing, so releasing 0 or releasing twice
        // is harmless.
        palettes_.erase(handle);
    }

    // What use returns, with the palette held still; kFailure for a handle that names none.
    template <typename Use>
    int32_t with(FltPaletteHandle handle, Use use) const {
        // The lock is held while use runs, so a release on another thread cannot free the entries
        // mid-copy. The mutex is not recursive: use must not call back into this table.
        const std::lock_guard guard(lock_);
        const auto found = palettes_.find(handle);
        return found == palettes_.end() ? kFailure : use(found->second);
    }

private:
    // Counting up rather than reusing released handles: a stale handle then names nothing
    // instead of the next palette.
    FltPaletteHandle unusedHandle() {
        // Zero is skipped because add returns it for failure. The lookup matters once the counter
        // has wrapped round to handles still in use.
        do {
            ++last_;
        } while (last_ == 0 || palettes_.contains(last_));
        return last_;
    }

    mutable std::mutex lock_;
    std::unordered_map<FltPaletteHandle, Palette> palettes_;
    FltPaletteHandle last_ = 0;
};

PaletteTable &palettes() { return kernel::neverDestroyed<PaletteTable>(); }

// The signs are checked before the casts, and the sum is taken in 64 bits: first 2147483647 with
// count 1 gives 2147483648 instead of overflowing.
bool rangeFits(int32_t first, int32_t count, std::size_t size) {
    return first >= 0 && count >= 0 &&
           static_cast<uint64_t>(first) + static_cast<uint64_t>(count) <= size;
}

}  // namespace

extern "C" FltPaletteHandle kernelCreatePalette(const KernelColor *entries, int32_t count) {
    // A count of 0 is accepted, even with null entries, and gives a real handle to an empty
    // palette.
    if (count < 0 || count > KERNEL_MAX_PALETTE_ENTRIES || (!entries && count > 0)) return 0;
    try {
        return palettes().add(Palette(entries, entries + count));
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

extern "C" int32_t kernelGetBitmapColors(const FltBitmap *bitmap, int32_t first, int32_t count,
                                         KernelColor *entries) {
    if (!bitmap || (!entries && count > 0)) return kFailure;
    return palettes().with(bitmap->palette, [&](const Palette &palette) -> int32_t {
        // All or nothing: a range that runs past the end copies no entry, where kernelReadPalette
        // would shorten it. A negative count with null entries gets this far and fails here.
        if (!rangeFits(first, count, palette.size())) return kFailure;
        std::copy_n(palette.begin() + first, count, entries);
        return 1;
    });
}

extern "C" int32_t kernelPaletteSize(FltPaletteHandle palette) {
    return palettes().with(palette,
                           [](const Palette &found) { return static_cast<int32_t>(found.size()); });
}

extern "C" int32_t kernelReadPalette(FltPaletteHandle palette, int32_t first, int32_t count,
                                     KernelColor *entries) {
    if (first < 0 || count < 0 || (!entries && count > 0)) return kFailure;
    return palettes().with(palette, [&](const Palette &found) {
        // Reading past the end is not an error: the count says how much there was.
        const std::size_t from = std::min(static_cast<std::size_t>(first), found.size());
        // With 16 entries, first 10 and count 10 copy 6; first 20 is clamped to 16 and copies 0.
        // Clamping first keeps the subtraction from wrapping.
        const std::size_t copied = std::min(static_cast<std::size_t>(count), found.size() - from);
        std::copy_n(found.begin() + static_cast<std::ptrdiff_t>(from), copied, entries);
        return static_cast<int32_t>(copied);
    });
}

extern "C" void kernelReleasePalette(FltPaletteHandle palette) { palettes().release(palette); }
