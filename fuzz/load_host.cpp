/*
 * Plays the host for one file: asks fltInfo about it, then loads it with fltLoad, aborting through
 * FUZZ_CHECK at the first broken expectation. One Decoded carries the data along: describe fills
 * the status, the info and the row size, and load depends on them to judge strips, palette and
 * rows. The kernel's call log and the recorder's operation list are shared state, so each half
 * resets the recorder before its own call. Strips are checked as they arrive, the rest once
 * fltLoad has returned.
 */
#include "fuzz/load_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "pnm/sample_loops.h"
#include "tests/support/memory_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_kernel.h"

namespace fuzzhost {
namespace {

constexpr uintptr_t kUserData = 0xBEEF;
// Differs from the 1 that a successful call writes back, so an untouched page number can be told
// from a written one.
constexpr int32_t kAskedPage = 7;

int64_t countOf(int32_t op) {
    const std::vector<int32_t> codes = oprecorder::opCodes();
    return std::count(codes.begin(), codes.end(), op);
}

// Searches the kernel's whole call log, so it also sees refusals from the fltInfo half.
bool allocationRefused() {
    for (const testkernel::CallRecord &call : testkernel::callsOf(testkernel::Call::Alloc)) {
        if (call.result == 0) return true;
    }
    return false;
}

// Palettes are left out, because a load hands its palette to the host; checkPalette counts those.
void checkNothingHeld() {
    FUZZ_CHECK(testkernel::liveBlocks() == 0);
    FUZZ_CHECK(testkernel::openFiles() == 0);
    FUZZ_CHECK(testkernel::badFrees() == 0);
}

// The 0 for an unknown format doubles as describe's test that fltInfo named one of the six
// variants.
int32_t depthOf(int32_t format) {
    switch (format) {
    case FLT_FORMAT_PBM_ASCII:
    case FLT_FORMAT_PBM_BINARY: return 1;
    case FLT_FORMAT_PGM_ASCII:
    case FLT_FORMAT_PGM_BINARY: return 8;
    case FLT_FORMAT_PPM_ASCII:
    case FLT_FORMAT_PPM_BINARY: return 24;
    default: return 0;
    }
}

void describe(const std::string &name, Decoded &out) {
    oprecorder::reset();
    const int32_t file =
        kernelOpenFile(name.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    FUZZ_CHECK(file > 0);
    FltInfoRequest request{};
    request.fileHandle = file;
    request.fileInfo = &out.info;
    request.pageNumber = kAskedPage;
    out.infoStatus = fltInfo(&request);
    FUZZ_CHECK(kernelCloseFile(file) == 1);  // fltInfo leaves the host's file open
    checkNothingHeld();
    // The comparison is exact, so a failing fltInfo must also run through to the end operation.
    FUZZ_CHECK(oprecorder::opCodes() ==
               (std::vector<int32_t>{FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD,
                                     FLT_OP_READ_HEADER, FLT_OP_END_LOAD}));

    const int32_t status = out.infoStatus;
    FUZZ_CHECK(status == FLT_SUCCESS || status == FLT_ERR_FILE_READ ||
               status == FLT_ERR_FILE_FORMAT || status == FLT_ERR_BAD_HEADER);
    if (status != FLT_SUCCESS) {
        FUZZ_CHECK(request.pageNumber == kAskedPage);
        return;
    }
    const FltFileInfo &info = out.info;
    FUZZ_CHECK(depthOf(info.format) != 0);
    FUZZ_CHECK(info.bitsPerPixel == depthOf(info.format));
    FUZZ_CHECK(info.width >= 0 && info.height >= 0);
    FUZZ_CHECK(info.width > 0 || info.height == 0);  // no rows without pixels
    // Computed in 64 bits so that the product with the height can be compared with the limit
    // before anything is narrowed.
    const int64_t rowBytes = FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel);
    FUZZ_CHECK(rowBytes * info.height <= flt::kMaxHostWord);
    FUZZ_CHECK(info.imageSize == rowBytes * info.height);
    FUZZ_CHECK(info.pageNumber == 1 && info.totalPages == 1 && request.pageNumber == 1);
    FUZZ_CHECK(info.orientation == 0 && info.colorOrder == 0);
    out.rowBytes = static_cast<int32_t>(rowBytes);
}

// What the host must find in each strip, as it arrives.
void checkStrip(const Decoded &described, const FltBitmap &bitmap, const testhost::Strip &strip,
                size_t index) {
    const FltFileInfo &info = described.info;
    FUZZ_CHECK(described.infoStatus == FLT_SUCCESS);
    FUZZ_CHECK(strip.userData == kUserData);
    FUZZ_CHECK(strip.bitmap == &bitmap);
    FUZZ_CHECK(bitmap.orientation == 0 && bitmap.colorOrder == 0);
    // Strips hold one row each and must come top to bottom without gaps, so a strip's index is
    // also its row.
    FUZZ_CHECK(strip.firstRow == static_cast<int32_t>(index) && strip.firstRow < info.height);
    FUZZ_CHECK(strip.rowCount == 1);
    // The flags accumulate: in an image of one row, row 0 is both first and last and must carry
    // all three.
    int32_t expectedFlags = FLT_STRIP_ALWAYS;
    if (strip.firstRow == 0) expectedFlags |= FLT_STRIP_FIRST;
    if (strip.firstRow + 1 >= info.height) expectedFlags |= FLT_STRIP_LAST;
    FUZZ_CHECK(strip.flags == expectedFlags);
}

// The palettes that the host held before the load; the one the load made is released here.
void checkPalette(FltBitmap &bitmap, Decoded &out, int heldBefore) {
    const int32_t depth = out.info.bitsPerPixel;
    if (depth == 24) {
        // The bitmap was filled with 0x5A before the load, so a zero here shows that the load
        // itself cleared the field.
        FUZZ_CHECK(bitmap.palette == 0 && testkernel::livePalettes() == heldBefore);
        return;
    }
    out.hasPalette = true;
    // Taken before the palette is released below; checkRows still needs the number of entries
    // afterwards.
    out.palette = testkernel::paletteEntries(bitmap.palette);
    const std::vector<KernelColor> &entries = out.palette;
    if (depth == 1) {
        FUZZ_CHECK(entries.size() == 2);
        FUZZ_CHECK(entries[0].red == 0 && entries[0].green == 0 && entries[0].blue == 0);
        FUZZ_CHECK(entries[1].red == 255 && entries[1].green == 255 && entries[1].blue == 255);
    } else {
        // A gray palette is a ramp in which entry i has the value i: 16 entries run from 0 to 15.
        FUZZ_CHECK(!entries.empty() && entries.size() <= 256);
        for (size_t i = 0; i < entries.size(); ++i) {
            FUZZ_CHECK(entries[i].red == i && entries[i].green == i && entries[i].blue == i);
            FUZZ_CHECK(entries[i].extra == 0);
        }
    }
    FUZZ_CHECK(testkernel::livePalettes() == heldBefore + 1);
    kernelReleasePalette(bitmap.palette);
    FUZZ_CHECK(testkernel::livePalettes() == heldBefore);
}

// Every gray sample names an entry of the palette, and the bytes after a row's pixels are zero:
// the host must not find stale memory there.
void checkRows(const Decoded &out) {
    const FltFileInfo &info = out.info;
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
    const int64_t pixelBytes = (int64_t{info.width} * info.bitsPerPixel + 7) / 8;
    for (const std::vector<uint8_t> &row : out.rows) {
        if (info.bitsPerPixel == 8) {
            for (int64_t i = 0; i < info.width; ++i) FUZZ_CHECK(row[i] < out.palette.size());
        }
        for (size_t i = static_cast<size_t>(pixelBytes); i < row.size(); ++i)
            FUZZ_CHECK(row[i] == 0);
        if (info.format == FLT_FORMAT_PBM_ASCII && info.width % 8 != 0) {
            // For a width of 10, 0xFF >> 2 is 0x3F: the low six bits of the second byte lie past
            // the last pixel and must be zero.
            const auto unused = static_cast<uint8_t>(0xFFu >> (info.width % 8));
            FUZZ_CHECK((row[static_cast<size_t>(pixelBytes) - 1] & unused) == 0);
        }
    }
}

void load(const std::string &name, Decoded &out) {
    oprecorder::reset();
    testhost::LoadHost host;
    // A recognisable pattern, so that the checks after the load can tell fields it wrote from
    // fields it left alone.
    std::memset(&host.bitmap, 0x5A, sizeof host.bitmap);
    host.rowBytes = out.rowBytes;
    host.mostStrips = kMostStrips;
    host.onStrip = [&](const testhost::Strip &strip) {
        // The strip is already in the list when this runs, hence the size less one as its index.
        checkStrip(out, host.bitmap, strip, host.strips.size() - 1);
    };
    FltLoadRequest request = testhost::loadRequest(host, name.c_str(), kUserData);
    request.pageNumber = kAskedPage;
    // The caller may still hold a palette of its own, as the save round trip does, so only the
    // difference counts.
    const int palettesBefore = testkernel::livePalettes();
    out.status = fltLoad(&request);
    // A whole row is the host's to read; the sanitizer sees any byte the module did not provide.
    for (const testhost::Strip &strip : host.strips) out.rows.push_back(strip.rows);
    FltBitmap &bitmap = host.bitmap;
    checkNothingHeld();

    const int32_t status = out.status;
    FUZZ_CHECK(countOf(FLT_OP_BEGIN_LOAD) == 1 && countOf(FLT_OP_END_LOAD) == 1);
    FUZZ_CHECK(oprecorder::ops().back().op == FLT_OP_END_LOAD);
    FUZZ_CHECK(countOf(FLT_OP_END_READ_ROWS) == (status == FLT_SUCCESS ? 1 : 0));
    // fltInfo and fltLoad read the same header the same way.
    if (out.infoStatus != FLT_SUCCESS) {
        // Whatever error fltInfo gave, fltLoad reports it as a file format error, before any strip
        // and without touching the palette field.
        FUZZ_CHECK(status == FLT_ERR_FILE_FORMAT && out.rows.empty());
        FUZZ_CHECK(bitmap.palette == 0x5A5A5A5Au);
        return;
    }
    FUZZ_CHECK(status == FLT_SUCCESS || status == FLT_ERR_FILE_FORMAT ||
               status == FLT_ERR_NO_MEMORY || status == kHostGaveUp);
    // Holds both ways: a refused block must surface as this status, and the status may not appear
    // without one.
    FUZZ_CHECK((status == FLT_ERR_NO_MEMORY) == allocationRefused());
    const auto height = static_cast<size_t>(out.info.height);
    if (status == FLT_SUCCESS) FUZZ_CHECK(out.rows.size() == height);
    if (status == FLT_ERR_FILE_FORMAT) FUZZ_CHECK(out.rows.size() < height);
    if (status == kHostGaveUp) FUZZ_CHECK(out.info.width == 0 && height > kMostStrips);
    // Must precede checkRows, which compares samples with the palette stored here. It runs for
    // loads that failed after the header too, as their palette also belongs to the host.
    checkPalette(bitmap, out, palettesBefore);
    checkRows(out);
}

}  // namespace

void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
    std::abort();
}

Decoded describeAndLoad(const std::string &name) {
    // Set before both calls, so the same limit applies to fltInfo and fltLoad.
    testkernel::limitAllocations(kKernelMemory);
    Decoded out;
    describe(name, out);
    load(name, out);
    return out;
}

void useSimdLevelFor(size_t inputSize) {
    // Levels count from zero, so the best one plus one is their number: with a best level of 2, an
    // input of 7 bytes gets 7 % 3 = 1.
    const size_t levels = static_cast<size_t>(pnm::bestSimdLevel()) + 1;
    pnm::useSimdLevel(static_cast<pnm::SimdLevel>(inputSize % levels));
}

}  // namespace fuzzhost
