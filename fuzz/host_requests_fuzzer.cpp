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
#include "fuzz/load_host.h"
#include "tests/support/memory_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_data.h"
#include "tests/support/test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFile = "host.pnm";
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

// The save host's callbacks were each called as a host may expect: the prepare callback once at
// most, with the words it is to set still empty, and the release once for it, after the file was
// closed.
void checkCallbacks(const testhost::SaveHost &h, int openFilesAtRelease) {
    FUZZ_CHECK(h.prepares.size() <= 1 && h.releases.size() == h.prepares.size());
    FUZZ_CHECK(testhost::strayReleases() == 0);
    for (const testhost::PrepareCall &prepare : h.prepares) {
        FUZZ_CHECK(prepare.bitmap == &h.bitmap);
        FUZZ_CHECK(prepare.convHandleSeen == 0 && prepare.stripBufferSeen == nullptr);
        FUZZ_CHECK(prepare.paletteSeen == 0 && prepare.stripRows == 1);
    }
    for (const testhost::RowsCall &rows : h.rowsCalls) {
        FUZZ_CHECK(rows.bitmap == &h.bitmap && rows.convHandle == h.convHandle());
        FUZZ_CHECK(rows.rowCount == 1 && rows.stripBuffer == h.rowsCalls[0].stripBuffer);
    }
    for (const testhost::ReleaseCall &release : h.releases) {
        FUZZ_CHECK(release.bitmap == &h.bitmap);
        FUZZ_CHECK(openFilesAtRelease == 0);  // the file is closed before the conversion ends
    }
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
void checkSavedFile(const testhost::SaveHost &h, const FltSaveRequest &request) {
    testkernel::clearFaults();
    const fuzzhost::Decoded saved = fuzzhost::describeAndLoad(kFile);
    FUZZ_CHECK(saved.infoStatus == FLT_SUCCESS && saved.status == FLT_SUCCESS);
    FUZZ_CHECK(saved.info.format == request.format);
    FUZZ_CHECK(saved.info.bitsPerPixel == request.bitsPerPixel);
    FUZZ_CHECK(saved.info.width == h.bitmap.width && saved.info.height == h.bitmap.height);
}

// fltSave: the status that the failures explain, the pairs, and the rows in the bitmap's order.
bool fuzzSave(Input &in) {
    testhost::SaveHost h;
    const uint8_t shape = in.next();
    const char *fileName = shape % 16 == 0 ? nullptr : kFile.c_str();
    const int32_t format = in.next() < 240 ? FLT_FORMAT_PBM_ASCII - 1 + in.next() % 8 : in.word();
    const int32_t depth = drawDepth(in);
    alignas(8) FltSaveRequest request = testhost::saveRequest(h, fileName, format, depth);
    request.flags = in.word();
    // The user values are the host's own; userA finds it.
    in.next();
    request.userB = in.next();
    h.bitmap.width = in.small(40);
    h.bitmap.height = in.small(20);
    h.bitmap.palette = drawPalette(in);
    const int32_t entries =
        static_cast<int32_t>(testkernel::paletteEntries(h.bitmap.palette).size());
    h.bitmap.colors = shape % 4 == 1 ? in.word() : entries;
    h.bitmap.orientation = shape % 8 < 4 ? FLT_ORIENTATION_TOP_DOWN
                                         : (shape % 8 < 6 ? FLT_ORIENTATION_BOTTOM_UP : in.word());
    h.shade = in.next();
    // The prepare callback fails when the strip would not fit the host's memory, or as drawn
    // with strip 0; the rows callback at the drawn strip, or when the image is taller than the
    // host goes.
    const Failures failures = drawFailures(in);
    h.mostStripBytes = fuzzhost::kKernelMemory;
    if (failures.strip == 0) h.prepareResult = failures.status;
    if (failures.strip > 0) {
        h.failingRowsCall = failures.strip - 1;
        h.rowsResult = failures.status;
    }
    h.mostRowsCalls = kMostStrips;
    int openFilesAtRelease = -1;
    h.onCall = [&openFilesAtRelease](testhost::Callback callback) {
        if (callback == testhost::Callback::Release) openFilesAtRelease = testkernel::openFiles();
    };
    const int palettes = testkernel::livePalettes();
    const int32_t flags = request.flags;

    arm(failures);
    const int32_t status = fltSave(&request);
    checkNothingHeld(palettes);
    checkCallbacks(h, openFilesAtRelease);
    FUZZ_CHECK(request.flags == flags);  // the PNM codec adds no flags

    if (request.fileName == nullptr) {
        FUZZ_CHECK(status == FLT_ERR_NO_FILE_NAME && oprecorder::ops().empty());
        FUZZ_CHECK(h.prepares.empty());
        return false;
    }
    // From the begin operation on, the end operation once, last, with the file only on success.
    FUZZ_CHECK(countOf(FLT_OP_BEGIN_SAVE) == 1 && countOf(FLT_OP_END_SAVE) == 1);
    FUZZ_CHECK(oprecorder::ops().back().op == FLT_OP_END_SAVE);
    FUZZ_CHECK((oprecorder::ops().back().file != 0) == (status == FLT_SUCCESS));
    FUZZ_CHECK(countOf(FLT_OP_END_WRITE_ROWS) == (status == FLT_SUCCESS ? 1u : 0u));

    // A host's own failure is the call's status; the module's are its own statuses.
    if (h.returned != FLT_SUCCESS) {
        FUZZ_CHECK(status == h.returned);
        // A prepare callback that failed is followed by no rows callback.
        if (h.rowsCalls.empty()) FUZZ_CHECK(h.prepares.size() == 1);
    } else {
        FUZZ_CHECK(status == FLT_SUCCESS || status == FLT_ERR_BITS_PER_PIXEL ||
                   status == FLT_ERR_NO_MEMORY || status == FLT_ERR_FILE_OPEN ||
                   status == FLT_ERR_FILE_WRITE || status == kPaletteReadFailed);
        if (status == FLT_ERR_BITS_PER_PIXEL) {
            // Refused before any callback, block or file.
            FUZZ_CHECK(h.prepares.empty() && !testkernel::hasFile(kFile));
            FUZZ_CHECK(testkernel::callsOf(testkernel::Call::Alloc).empty());
        }
    }
    if (h.prepares.empty()) FUZZ_CHECK(testkernel::callsOf(testkernel::Call::Open).empty());

    // Rows are asked from the image's top, which is the bitmap's last row when it is bottom-up.
    for (size_t r = 0; r < h.rowsCalls.size(); ++r) {
        FUZZ_CHECK(h.rowsCalls[r].bitmapRow == h.bitmapRowOf(static_cast<int32_t>(r)));
    }
    if (status != FLT_SUCCESS) return false;
    FUZZ_CHECK(h.rowsCalls.size() == static_cast<size_t>(h.bitmap.height));
    checkSavedFile(h, request);
    return true;
}

// fltLoad of the saved file: the callback's failure or the module's own status, and the palette
// the bitmap got is the host's to release.
void fuzzLoad(Input &in) {
    testhost::LoadHost h;
    std::memset(&h.bitmap, 0x5A, sizeof h.bitmap);
    const char *fileName = in.next() % 16 == 0 ? nullptr : kFile.c_str();
    FltLoadRequest request = testhost::loadRequest(h, fileName, 0xC2);
    request.pageNumber = in.word();
    const Failures failures = drawFailures(in);
    h.failingStrip = failures.strip;
    h.stripResult = failures.status;
    h.onStrip = [&h](const testhost::Strip &strip) {
        FUZZ_CHECK(strip.userData == 0xC2 && strip.bitmap == &h.bitmap);
        FUZZ_CHECK(strip.buffer != nullptr && strip.rowCount == 1);
    };
    const int palettes = testkernel::livePalettes();

    oprecorder::reset();
    arm(failures);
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
    if (h.returned != FLT_SUCCESS) {
        FUZZ_CHECK(status == h.returned);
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
    testkernel::reset();
    return 0;
}
