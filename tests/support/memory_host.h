// A host whose bitmaps live in memory, shared by the unit tests, the fault sweep, the interop host
// and the fuzzers: a save host that hands fltSave a bitmap's rows through the three callbacks, and
// a load host that keeps each strip fltLoad delivers. Each callback finds its host through what the
// module hands back (userA, the conversion handle, hostContext), never through a global, and
// records what the module passed it, for the caller to check; none checks anything itself, so
// that a test, a fuzzer and a plain program can each judge in their own way.
#ifndef PNMFILTER_TESTS_MEMORY_HOST_H
#define PNMFILTER_TESTS_MEMORY_HOST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "filter/filter.h"
#include "tests/support/test_data.h"

namespace testhost {

using Bytes = std::vector<uint8_t>;

using testdata::kHostGaveUp;
using testdata::kHostNoMemory;

// The arguments of each call, and what the pointed-to words held on entry.
struct PrepareCall {
    FltBitmap *bitmap;
    uintptr_t *convHandle;
    uintptr_t convHandleSeen;
    int32_t bitsPerPixel;
    int32_t *flags;
    int32_t flagsSeen;
    uint8_t **stripBuffer;
    uint8_t *stripBufferSeen;
    int32_t stripRows;
    uintptr_t userB;
    FltPaletteHandle *palette;
    FltPaletteHandle paletteSeen;
};

struct RowsCall {
    FltBitmap *bitmap;
    uintptr_t convHandle;
    uint8_t *stripBuffer;
    int32_t bitmapRow, rowCount, flags;
    uintptr_t userB;
    FltPaletteHandle palette;
};

struct ReleaseCall {
    FltBitmap *bitmap;
    uintptr_t *convHandle;
    int32_t *flags;
    uint8_t **stripBuffer;
    FltPaletteHandle *palette;
};

enum class Callback {
    Prepare,
    Rows,
    Release
};

// The conversion handle it hands out is its own address: the release callback, which gets no user
// value, finds it there.
struct SaveHost {
    FltBitmap bitmap{};
    std::vector<Bytes> rows;  // in bitmap order; a row past them is delivered as shade bytes
    uint8_t shade = 0;

    // What the callbacks answer.
    int32_t prepareResult = FLT_SUCCESS;
    int64_t mostStripBytes =
        0;                     // a larger strip fails the prepare callback (kHostNoMemory); 0: any
    int failingRowsCall = -1;  // this rows call (from 0) returns rowsResult
    int32_t rowsResult = FLT_SUCCESS;
    int mostRowsCalls = 0;  // the last rows call the host makes, which gives up; 0: no limit
    std::optional<int32_t> flagsAfterPrepare;  // what the prepare callback makes of the flags
    FltPaletteHandle conversionPalette = 0;    // the palette the prepare callback hands out
    // Runs in each callback, once the call is recorded and before it is answered.
    std::function<void(Callback)> onCall;

    // What the callbacks saw, and the first failure they returned.
    std::vector<PrepareCall> prepares;
    std::vector<RowsCall> rowsCalls;
    std::vector<ReleaseCall> releases;
    int32_t returned = FLT_SUCCESS;
    int64_t rowBytes = 0;  // of one row of the strip, as the prepare callback sized it
    Bytes strip;

    // rowsFromTop are the image's rows from the top, each padded to the row size in memory; a
    // bottom-up bitmap keeps them from the bottom.
    void holdImage(int32_t width, int32_t bitsPerPixel, std::vector<Bytes> rowsFromTop,
                   int32_t orientation = FLT_ORIENTATION_TOP_DOWN);
    // The bitmap row that holds image row r, counted from the top as in the file.
    int32_t bitmapRowOf(int32_t r) const;
    uintptr_t convHandle() const { return reinterpret_cast<uintptr_t>(this); }
};

// A request to save the host's bitmap, with its callbacks and its address as userA.
FltSaveRequest saveRequest(SaveHost &host, const char *fileName, int32_t format,
                           int32_t bitsPerPixel);

// Release callbacks, in this process so far, that came without a prepare callback before them:
// their conversion handle was still 0, so they found no host to record them.
int strayReleases();

struct Strip {
    FltBitmap *bitmap;
    const uint8_t *buffer;  // where the module put it
    int32_t flags, firstRow, rowCount;
    uintptr_t userData;
    Bytes rows;  // rowCount rows of rowBytes each
};

// hostContext is its address.
struct LoadHost {
    FltBitmap bitmap{};
    int32_t rowBytes = 0;  // of one row in memory, as the host learnt it from the description

    int failingStrip = -1;  // this strip (from 0) is kept, then answered with stripResult
    int32_t stripResult = FLT_SUCCESS;
    int mostStrips = 0;  // a strip past this many gives up (kHostGaveUp) unkept; 0: no limit
    // Runs on each strip kept, before it is answered.
    std::function<void(const Strip &)> onStrip;

    std::vector<Strip> strips;
    int32_t returned = FLT_SUCCESS;
};

// A request to load into the host's bitmap, with its callback and its address as hostContext.
FltLoadRequest loadRequest(LoadHost &host, const char *fileName, uintptr_t userData = 0);

}  // namespace testhost

#endif
