// A host that asks odd things at odd moments: fltSave with every request and bitmap field drawn
// from the input (format, depth, size, palette count and handle, row order, flags), one kernel
// call failing or coming up short at a drawn point, and any callback failing with any status at a
// drawn strip; then fltLoad of a file it saved, with the same kinds of failure. Each call must
// return the status its failure explains, pair what it acquired, and hold nothing afterwards; a
// save that succeeds leaves a file that describes as the bitmap it came from.
//
// Input, a byte at a time (missing bytes are zero): the save's fields and failures, then the
// load's, in the order they are drawn below.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "fuzz/load_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_data.h"
#include "tests/support/test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFile = "host.pnm";
// What the host's callbacks return when it runs out of memory or patience: its own statuses.
constexpr int32_t kHostNoMemory = 0x6E1;
using testdata::kHostGaveUp;
// The host never asks for more strips than this; taller images are given up on.
constexpr int32_t kMostStrips = 64;
// What the test kernel's kernelGetBitmapColors returns when it fails.
constexpr int32_t kPaletteReadFailed = -3;

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | next();
        return static_cast<int32_t>(value);
    }
    // Mostly a small value below bound, now and then any 32-bit word.
    int32_t small(int32_t bound) { return next() < 240 ? next() % bound : word(); }
    // A status a callback returns: success, or any other word.
    int32_t status() { return next() % 4 == 0 ? FLT_SUCCESS : word(); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Which call of a run fails, and which strip a callback fails at (from 0; -1: none).
struct Failures {
    int kernelCall = -1;
    testkernel::Fault fault = testkernel::Fault::Fail;
    int strip = -1;
    int32_t status = FLT_SUCCESS;
};

Failures drawFailures(Input &in) {
    Failures f;
    const uint8_t kind = in.next();
    if (kind % 3 != 0) {
        f.kernelCall = in.next() % 48;
        f.fault = kind % 3 == 1 ? testkernel::Fault::Fail : testkernel::Fault::Short;
    }
    if (in.next() % 2 != 0) {
        f.strip = in.next() % 8;
        f.status = in.status();
    }
    return f;
}

// The drawn kernel call, counted from now on, fails; a fault of an earlier run that did not strike
// is forgotten.
void arm(const Failures &f) {
    testkernel::clearFaults();
    if (f.kernelCall >= 0) testkernel::failIndex(testkernel::callCount() + f.kernelCall, f.fault);
}

size_t countOf(int32_t op) {
    const std::vector<int32_t> codes = oprecorder::opCodes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), op));
}

void checkNothingHeld(int palettes) {
    FUZZ_CHECK(testkernel::liveBlocks() == 0);
    FUZZ_CHECK(testkernel::openFiles() == 0);
    FUZZ_CHECK(testkernel::badFrees() == 0);
    FUZZ_CHECK(testkernel::livePalettes() == palettes);
}

struct SaveHost {
    FltBitmap bitmap{};
    Failures failures;
    uint8_t shade = 0;  // the byte every delivered row is filled with
    int prepared = 0, released = 0;
    int32_t prepareResult = FLT_SUCCESS;
    std::vector<int32_t> askedRows;
    int32_t rowsResult = FLT_SUCCESS;
    Bytes strip;
};
SaveHost *saveHost = nullptr;

// The prepare callback fails when the strip would not fit the host's memory, or as drawn with
// strip 0; the rows callback at the drawn strip, or when the image is taller than the host goes.
int32_t prepare(FltBitmap *bitmap, uintptr_t *convHandle, int32_t bitsPerPixel, int32_t *,
                uint8_t **stripBuffer, int32_t stripRows, uintptr_t, uintptr_t,
                FltPaletteHandle *palette) {
    SaveHost &h = *saveHost;
    FUZZ_CHECK(bitmap == &h.bitmap && h.prepared == 0 && h.released == 0);
    FUZZ_CHECK(*convHandle == 0 && *stripBuffer == nullptr && *palette == 0);
    FUZZ_CHECK(stripRows == 1);
    ++h.prepared;
    *convHandle = 0xC0;
    const int64_t rowBytes = flt::memLineSizeWide(bitmap->width, bitsPerPixel);
    if (rowBytes > fuzzhost::kKernelMemory) return h.prepareResult = kHostNoMemory;
    h.strip.assign(static_cast<size_t>(rowBytes), 0);
    *stripBuffer = h.strip.data();
    if (h.failures.strip == 0) h.prepareResult = h.failures.status;
    return h.prepareResult;
}

int32_t deliver(FltBitmap *bitmap, uintptr_t convHandle, uint8_t *stripBuffer, int32_t bitmapRow,
                int32_t rowCount, int32_t, uintptr_t, uintptr_t, FltPaletteHandle) {
    SaveHost &h = *saveHost;
    FUZZ_CHECK(bitmap == &h.bitmap && convHandle == 0xC0 && rowCount == 1);
    FUZZ_CHECK(stripBuffer == h.strip.data());
    const auto strip = static_cast<int32_t>(h.askedRows.size());
    h.askedRows.push_back(bitmapRow);
    std::fill(h.strip.begin(), h.strip.end(), h.shade);
    if (h.failures.strip == strip + 1) return h.rowsResult = h.failures.status;
    if (strip + 1 >= kMostStrips) return h.rowsResult = kHostGaveUp;
    return FLT_SUCCESS;
}

int32_t release(FltBitmap *bitmap, uintptr_t *convHandle, int32_t *, uint8_t **stripBuffer,
                FltPaletteHandle *) {
    SaveHost &h = *saveHost;
    FUZZ_CHECK(bitmap == &h.bitmap && h.prepared == 1 && h.released == 0);
    FUZZ_CHECK(*convHandle == 0xC0);
    FUZZ_CHECK(testkernel::openFiles() == 0);  // the file is closed before the conversion ends
    ++h.released;
    *stripBuffer = nullptr;
    return FLT_SUCCESS;
}

// The bitmap's palette: none, one of the test kernel's with a drawn number of entries, or a
// handle that names nothing.
FltPaletteHandle drawPalette(Input &in) {
    switch (in.next() % 3) {
    case 0: return 0;
    case 1: {
        std::vector<KernelColor> entries(in.next() + in.next() % 2);
        for (KernelColor &e : entries) e = {in.next(), in.next(), in.next(), 0};
        return testkernel::makePalette(entries);
    }
    default: return 0xDEAD0000u | in.next();
    }
}

// Mostly a depth of the variants, now and then another.
int32_t drawDepth(Input &in) {
    constexpr int32_t kDepths[] = {1, 8, 24};
    constexpr int32_t kOthers[] = {0, 4, 16, 32};
    const uint8_t pick = in.next();
    if (pick < 200) return kDepths[pick % 3];
    return pick < 250 ? kOthers[pick % 4] : in.word();
}

// The file the save left describes as the bitmap it came from.
void checkSavedFile(const SaveHost &h, const FltSaveRequest &request) {
    testkernel::clearFaults();
    const fuzzhost::Decoded saved = fuzzhost::describeAndLoad(kFile);
    FUZZ_CHECK(saved.infoStatus == FLT_SUCCESS && saved.status == FLT_SUCCESS);
    FUZZ_CHECK(saved.info.format == request.format);
    FUZZ_CHECK(saved.info.bitsPerPixel == request.bitsPerPixel);
    FUZZ_CHECK(saved.info.width == h.bitmap.width && saved.info.height == h.bitmap.height);
}

// fltSave: the status that the failures explain, the pairs, and the rows in the bitmap's order.
bool fuzzSave(Input &in) {
    SaveHost h;
    saveHost = &h;
    alignas(8) FltSaveRequest request{};
    const uint8_t shape = in.next();
    request.fileName = shape % 16 == 0 ? nullptr : kFile.c_str();
    request.bitmap = &h.bitmap;
    request.format = in.next() < 240 ? FLT_FORMAT_PBM_ASCII - 1 + in.next() % 8 : in.word();
    request.bitsPerPixel = drawDepth(in);
    request.flags = in.word();
    request.userA = in.next();
    request.userB = in.next();
    request.prepareCallback = prepare;
    request.releaseCallback = release;
    request.rowsCallback = deliver;
    h.bitmap.width = in.small(40);
    h.bitmap.height = in.small(20);
    h.bitmap.palette = drawPalette(in);
    const int32_t entries =
        static_cast<int32_t>(testkernel::paletteEntries(h.bitmap.palette).size());
    h.bitmap.colors = shape % 4 == 1 ? in.word() : entries;
    h.bitmap.orientation = shape % 8 < 4 ? FLT_ORIENTATION_TOP_DOWN
                                         : (shape % 8 < 6 ? FLT_ORIENTATION_BOTTOM_UP : in.word());
    h.shade = in.next();
    h.failures = drawFailures(in);
    const int palettes = testkernel::livePalettes();
    const int32_t flags = request.flags;

    arm(h.failures);
    const int32_t status = fltSave(&request);
    checkNothingHeld(palettes);
    FUZZ_CHECK(h.prepared == h.released);
    FUZZ_CHECK(request.flags == flags);  // the PNM codec adds no flags

    if (request.fileName == nullptr) {
        FUZZ_CHECK(status == FLT_ERR_NO_FILE_NAME && oprecorder::ops().empty() && h.prepared == 0);
        return false;
    }
    // From the begin operation on, the end operation once, last, with the file only on success.
    FUZZ_CHECK(countOf(FLT_OP_BEGIN_SAVE) == 1 && countOf(FLT_OP_END_SAVE) == 1);
    FUZZ_CHECK(oprecorder::ops().back().op == FLT_OP_END_SAVE);
    FUZZ_CHECK((oprecorder::ops().back().file != 0) == (status == FLT_SUCCESS));
    FUZZ_CHECK(countOf(FLT_OP_END_WRITE_ROWS) == (status == FLT_SUCCESS ? 1u : 0u));

    // A host's own failure is the call's status; the module's are its own statuses.
    if (h.prepared == 1 && h.prepareResult != FLT_SUCCESS) {
        FUZZ_CHECK(status == h.prepareResult && h.askedRows.empty());
    } else if (h.rowsResult != FLT_SUCCESS) {
        FUZZ_CHECK(status == h.rowsResult);
    } else {
        FUZZ_CHECK(status == FLT_SUCCESS || status == FLT_ERR_BITS_PER_PIXEL ||
                   status == FLT_ERR_NO_MEMORY || status == FLT_ERR_FILE_OPEN ||
                   status == FLT_ERR_FILE_WRITE || status == kPaletteReadFailed);
        if (status == FLT_ERR_BITS_PER_PIXEL) {
            // Refused before any callback, block or file.
            FUZZ_CHECK(h.prepared == 0 && !testkernel::hasFile(kFile));
            FUZZ_CHECK(testkernel::callsOf(testkernel::Call::Alloc).empty());
        }
    }
    if (h.prepared == 0) FUZZ_CHECK(testkernel::callsOf(testkernel::Call::Open).empty());

    // Rows are asked from the image's top, which is the bitmap's last row when it is bottom-up.
    for (size_t r = 0; r < h.askedRows.size(); ++r) {
        const auto row = static_cast<int32_t>(r);
        const bool bottomUp = h.bitmap.orientation == FLT_ORIENTATION_BOTTOM_UP;
        FUZZ_CHECK(h.askedRows[r] == (bottomUp ? h.bitmap.height - 1 - row : row));
    }
    if (status != FLT_SUCCESS) return false;
    FUZZ_CHECK(h.askedRows.size() == static_cast<size_t>(h.bitmap.height));
    checkSavedFile(h, request);
    return true;
}

struct LoadHost {
    FltBitmap bitmap{};
    Failures failures;
    int strips = 0;
    int32_t result = FLT_SUCCESS;
};
LoadHost *loadHost = nullptr;

int32_t takeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip, int32_t, int32_t,
                  int32_t rowCount, uintptr_t userData) {
    LoadHost &h = *loadHost;
    FUZZ_CHECK(hostContext == 0xC1 && userData == 0xC2 && bitmap == &h.bitmap);
    FUZZ_CHECK(strip != nullptr && rowCount == 1);
    if (h.failures.strip == h.strips++) return h.result = h.failures.status;
    return FLT_SUCCESS;
}

// fltLoad of the saved file: the callback's failure or the module's own status, and the palette
// the bitmap got is the host's to release.
void fuzzLoad(Input &in) {
    LoadHost h;
    loadHost = &h;
    std::memset(&h.bitmap, 0x5A, sizeof h.bitmap);
    FltLoadRequest request{};
    request.fileName = in.next() % 16 == 0 ? nullptr : kFile.c_str();
    request.bitmap = &h.bitmap;
    request.rowCallback = takeStrip;
    request.hostContext = 0xC1;
    request.userData = 0xC2;
    request.pageNumber = in.word();
    h.failures = drawFailures(in);
    const int palettes = testkernel::livePalettes();

    oprecorder::reset();
    arm(h.failures);
    const int32_t status = fltLoad(&request);
    if (h.bitmap.palette != 0x5A5A5A5Au && h.bitmap.palette != 0) {
        kernelReleasePalette(h.bitmap.palette);
    }
    checkNothingHeld(palettes);
    if (request.fileName == nullptr) {
        FUZZ_CHECK(status == FLT_ERR_NO_FILE_NAME && oprecorder::ops().empty());
        return;
    }
    FUZZ_CHECK(countOf(FLT_OP_BEGIN_LOAD) == 1 && countOf(FLT_OP_END_LOAD) == 1);
    FUZZ_CHECK(oprecorder::ops().back().op == FLT_OP_END_LOAD);
    FUZZ_CHECK(countOf(FLT_OP_END_READ_ROWS) == (status == FLT_SUCCESS ? 1u : 0u));
    if (h.result != FLT_SUCCESS) {
        FUZZ_CHECK(status == h.result);
    } else {
        FUZZ_CHECK(status == FLT_SUCCESS || status == FLT_ERR_FILE_FORMAT ||
                   status == FLT_ERR_FILE_OPEN || status == FLT_ERR_NO_MEMORY);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::useSimdLevelFor(size);
    testkernel::reset();
    oprecorder::reset();
    testkernel::limitAllocations(fuzzhost::kKernelMemory);
    Input in(data, size);
    if (fuzzSave(in)) fuzzLoad(in);
    saveHost = nullptr;
    loadHost = nullptr;
    testkernel::reset();
    return 0;
}
