// Every kernel call of a describe, a load and a save of each variant fails in turn, outright and,
// for reads and writes, cut one byte short. Each fault has one outcome that the module must give,
// and on every path it must end the codec once, end the host's conversion once and hold nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "filter/status_text.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using testkernel::CallRecord;
using testkernel::Fault;
using Bytes = std::vector<uint8_t>;

// The status a faulted call must return; Harmless: the same success and result as without it.
constexpr int32_t kHarmless = 0x7FFF;

struct Injection {
    size_t index;
    Fault fault;
};

// The faults a call can take: any call can fail; a read or write can also come back one byte
// short.
std::vector<Fault> faultsFor(const CallRecord &call) {
    if (call.call == Call::Read || call.call == Call::Write) return {Fault::Fail, Fault::Short};
    return {Fault::Fail};
}

int64_t countOf(int32_t op) {
    const std::vector<int32_t> codes = oprecorder::opCodes();
    return std::count(codes.begin(), codes.end(), op);
}

std::string describeFault(size_t index, const CallRecord &call, Fault fault) {
    return "call " + std::to_string(index) + " (" + testkernel::callName(call.call) + " of " +
           std::to_string(call.count) + ") " +
           (fault == Fault::Fail ? "fails" : "comes back short");
}

class FaultSweep : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        oprecorder::reset();
    }
};

struct LoadFile {
    const char *name;
    std::string bytes;
    int32_t width, bitsPerPixel;
    bool ascii;
};

// Two rows each, with a comment in the header where the syntax allows one.
const LoadFile kLoadFiles[] = {
    {"P1", "P1\n# c\n10 2\n0101010101\n1 1 1 1 1 0 0 0 0 0\n", 10, 1, true},
    {"P2", "P2 # c\n3 2 255\n0 128 255\n17 0 9\n", 3, 8, true},
    {"P3", "P3\n2 2 255\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 2, 24, true},
    {"P4", "P4\n#c\n10 2\n\x5a\xc0\xa5\x40"_b, 10, 1, false},
    {"P5", "P5 3 2 255\n\x01\x80\xff\x11\x00\x09"_b, 3, 8, false},
    {"P6", "P6 2 2 255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"_b, 2, 24, false},
    {"P6 two-byte samples", "P6 1 2 65535\n\x01\x02\x03\x04\x05\x06\xff\xff\x00\x00\x80\x00"_b, 1,
     24, false},
};

struct Loaded {
    int32_t status = 0;
    std::vector<Bytes> strips;
    FltPaletteHandle palette = 0;
};

size_t stripBytes = 0;
std::vector<Bytes> *currentStrips = nullptr;

int32_t keepStrip(uintptr_t, FltBitmap *, uint8_t *strip, int32_t, int32_t, int32_t rowCount,
                  uintptr_t) {
    EXPECT_EQ(rowCount, 1);
    currentStrips->emplace_back(strip, strip + stripBytes);
    return FLT_SUCCESS;
}

Loaded loadFile(const LoadFile &file) {
    testkernel::addFile("in.pnm", file.bytes);
    Loaded loaded;
    FltBitmap bitmap{};
    FltLoadRequest request{};
    request.fileName = "in.pnm";
    request.bitmap = &bitmap;
    request.rowCallback = keepStrip;
    stripBytes = static_cast<size_t>(flt::memLineSize(file.width, file.bitsPerPixel));
    currentStrips = &loaded.strips;
    loaded.status = fltLoad(&request);
    currentStrips = nullptr;
    loaded.palette = bitmap.palette;
    return loaded;
}

// The row data starts after the seek to it; reads before it belong to the header.
size_t rowSeekIndex(const std::vector<CallRecord> &calls) {
    size_t index = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == Call::Seek) index = i;
    }
    return index;
}

// What a load must return when call number index of the reference run meets the fault.
int32_t expectedLoad(const LoadFile &file, const std::vector<CallRecord> &calls, size_t index,
                     Fault fault) {
    const CallRecord &call = calls[index];
    switch (call.call) {
    case Call::Open: return FLT_ERR_FILE_OPEN;
    case Call::Alloc: return FLT_ERR_NO_MEMORY;
    // Neither result is looked at, and the kernel releases the file or block all the same.
    case Call::Close:
    case Call::Free:
    // The header reader starts at offset 0 and ends at the pixel data, where the two seeks would
    // have put the file anyway.
    case Call::Seek:
    // The handle is stored unchecked: the host finds no palette on a bitmap that decoded.
    case Call::CreatePalette: return kHarmless;
    case Call::Read: break;
    default:
        ADD_FAILURE() << "a load makes no " << testkernel::callName(call.call) << " call";
        return 0;
    }
    // An ASCII row asks for what it still lacks and takes what comes: a read cut short is
    // followed by another, unless it came back empty, which is the end of the file.
    const bool inRows = index > rowSeekIndex(calls);
    if (inRows && file.ascii && fault == Fault::Short && call.count > 1) return kHarmless;
    return FLT_ERR_FILE_FORMAT;
}

// A one-byte read cut short reads nothing, which is how the kernel tells the end of the file;
// in the header that is a file that ends there, which the hostile corpus covers at every byte.
bool endsTheFile(const CallRecord &call, Fault fault, bool inHeader) {
    return fault == Fault::Short && call.call == Call::Read && call.count == 1 && inHeader;
}

TEST_F(FaultSweep, EveryKernelCallOfALoad) {
    for (const LoadFile &file : kLoadFiles) {
        SCOPED_TRACE(file.name);
        SetUp();
        const Loaded reference = loadFile(file);
        ASSERT_EQ(reference.status, FLT_SUCCESS);
        ASSERT_EQ(reference.strips.size(), 2u);
        const std::vector<CallRecord> calls = testkernel::calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            for (const Fault fault : faultsFor(calls[i])) {
                if (endsTheFile(calls[i], fault, i < rowSeekIndex(calls))) continue;
                SCOPED_TRACE(describeFault(i, calls[i], fault));
                SetUp();
                testkernel::failIndex(i, fault);
                const Loaded run = loadFile(file);
                const int32_t expected = expectedLoad(file, calls, i, fault);
                if (expected == kHarmless) {
                    EXPECT_EQ(run.status, FLT_SUCCESS) << flt::describeStatus(run.status);
                    EXPECT_EQ(run.strips, reference.strips);
                } else {
                    EXPECT_EQ(run.status, expected) << flt::describeStatus(run.status);
                    // The rows before the fault reached the host whole, and no row after it.
                    ASSERT_LT(run.strips.size(), reference.strips.size());
                    const std::vector<Bytes> before(reference.strips.begin(),
                                                    reference.strips.begin() +
                                                        static_cast<long>(run.strips.size()));
                    EXPECT_EQ(run.strips, before);
                }
                EXPECT_EQ(countOf(FLT_OP_BEGIN_LOAD), 1);
                EXPECT_EQ(countOf(FLT_OP_END_LOAD), 1);
                EXPECT_EQ(oprecorder::ops().back().op, FLT_OP_END_LOAD);
                EXPECT_EQ(countOf(FLT_OP_END_READ_ROWS), run.status == FLT_SUCCESS ? 1 : 0);
                expectNothingHeld();
                // A palette that was made is the bitmap's, and nothing else is.
                EXPECT_EQ(testkernel::livePalettes(), run.palette != 0 ? 1 : 0);
            }
        }
    }
}

TEST_F(FaultSweep, EveryKernelCallOfADescribe) {
    for (const LoadFile &file : kLoadFiles) {
        SCOPED_TRACE(file.name);
        auto describe = [&](FltFileInfo &info, std::optional<Injection> injection) {
            SetUp();
            const int32_t handle = openBytes(file.bytes);
            const size_t first = testkernel::callCount();
            if (injection) testkernel::failIndex(first + injection->index, injection->fault);
            FltInfoRequest request{};
            request.fileHandle = handle;
            request.fileInfo = &info;
            const int32_t status = fltInfo(&request);
            std::vector<CallRecord> calls(testkernel::calls().begin() + static_cast<long>(first),
                                          testkernel::calls().end());
            kernelCloseFile(handle);
            EXPECT_EQ(countOf(FLT_OP_END_LOAD), 1);
            expectNothingHeld();
            return std::make_pair(status, calls);
        };
        FltFileInfo reference{};
        const auto [status, calls] = describe(reference, std::nullopt);
        ASSERT_EQ(status, FLT_SUCCESS);
        for (size_t i = 0; i < calls.size(); ++i) {
            for (const Fault fault : faultsFor(calls[i])) {
                if (endsTheFile(calls[i], fault, true)) continue;
                SCOPED_TRACE(describeFault(i, calls[i], fault));
                FltFileInfo info{};
                const int32_t got = describe(info, Injection{i, fault}).first;
                if (calls[i].call == Call::Seek) {
                    // Both seeks go to offset 0, where the host's fresh handle stands.
                    EXPECT_EQ(got, FLT_SUCCESS) << flt::describeStatus(got);
                    EXPECT_EQ(std::memcmp(&info, &reference, sizeof info), 0);
                } else {
                    ASSERT_EQ(calls[i].call, Call::Read);
                    EXPECT_EQ(got, FLT_ERR_FILE_READ) << flt::describeStatus(got);
                }
            }
        }
    }
}

struct SaveImage {
    const char *name;
    int32_t format, depth, width;
    std::vector<Bytes> rows;  // the image's rows, from the top
};

const SaveImage kSaveImages[] = {
    {"P1", FLT_FORMAT_PBM_ASCII, 1, 10, {{0xA5, 0xC0}, {0x0F, 0x40}}},
    {"P4", FLT_FORMAT_PBM_BINARY, 1, 10, {{0xA5, 0xC0}, {0x0F, 0x40}}},
    {"P2", FLT_FORMAT_PGM_ASCII, 8, 3, {{0, 128, 255}, {17, 9, 100}}},
    {"P5", FLT_FORMAT_PGM_BINARY, 8, 3, {{0, 128, 255}, {17, 9, 100}}},
    {"P3", FLT_FORMAT_PPM_ASCII, 24, 2, {{1, 2, 3, 40, 50, 60}, {7, 8, 9, 200, 11, 12}}},
    {"P6", FLT_FORMAT_PPM_BINARY, 24, 2, {{1, 2, 3, 40, 50, 60}, {7, 8, 9, 200, 11, 12}}},
};

// The host's side of a save: the bitmap's rows, bottom-up, and what the callbacks saw.
struct SaveHost {
    const SaveImage *image = nullptr;
    FltBitmap bitmap{};
    Bytes strip;
    int prepared = 0, released = 0;
    size_t callsAtPrepare = 0;
    int openFilesAtRelease = -1;
};
SaveHost *saveHost = nullptr;

int32_t prepareRows(FltBitmap *, uintptr_t *, int32_t, int32_t *, uint8_t **stripBuffer,
                    int32_t stripRows, uintptr_t, uintptr_t, FltPaletteHandle *) {
    ++saveHost->prepared;
    saveHost->callsAtPrepare = testkernel::callCount();
    const int32_t rowBytes = flt::memLineSize(saveHost->image->width, saveHost->image->depth);
    saveHost->strip.assign(static_cast<size_t>(rowBytes * stripRows), 0);
    *stripBuffer = saveHost->strip.data();
    return FLT_SUCCESS;
}

int32_t deliverRows(FltBitmap *bitmap, uintptr_t, uint8_t *stripBuffer, int32_t bitmapRow, int32_t,
                    int32_t, uintptr_t, uintptr_t, FltPaletteHandle) {
    const Bytes &row =
        saveHost->image->rows.at(static_cast<size_t>(bitmap->height - 1 - bitmapRow));
    std::copy(row.begin(), row.end(), stripBuffer);
    return FLT_SUCCESS;
}

int32_t releaseRows(FltBitmap *, uintptr_t *, int32_t *, uint8_t **stripBuffer,
                    FltPaletteHandle *) {
    ++saveHost->released;
    saveHost->openFilesAtRelease = testkernel::openFiles();
    *stripBuffer = nullptr;
    return FLT_SUCCESS;
}

int32_t saveImage(const SaveImage &image, SaveHost &host) {
    host = SaveHost{};
    host.image = &image;
    host.bitmap.width = image.width;
    host.bitmap.height = static_cast<int32_t>(image.rows.size());
    host.bitmap.orientation = FLT_ORIENTATION_BOTTOM_UP;
    if (image.depth == 8) {
        host.bitmap.palette = testkernel::makePalette(testdata::grayRamp(256));
        host.bitmap.colors = 256;
    }
    saveHost = &host;
    alignas(8) FltSaveRequest request{};
    request.fileName = "out.pnm";
    request.bitmap = &host.bitmap;
    request.bitsPerPixel = image.depth;
    request.format = image.format;
    request.flags = 0x30;
    request.prepareCallback = prepareRows;
    request.releaseCallback = releaseRows;
    request.rowsCallback = deliverRows;
    const int32_t status = fltSave(&request);
    EXPECT_EQ(request.flags, 0x30) << "the PNM codec adds no conversion flags";
    saveHost = nullptr;
    return status;
}

// What a save must return when call number index of the reference run meets the fault.
int32_t expectedSave(const std::vector<CallRecord> &calls, size_t index) {
    const CallRecord &call = calls[index];
    // The first seek and write are the header's, whose failure hosts are told is a lack of
    // memory; the others belong to the rows and to the rewrite of a colour header.
    const auto firstOfKind = [&] {
        return std::none_of(calls.begin(), calls.begin() + static_cast<long>(index),
                            [&](const CallRecord &c) { return c.call == call.call; });
    };
    switch (call.call) {
    case Call::GetBitmapColors: return -3;  // the test kernel's failure, handed on
    case Call::Alloc: return FLT_ERR_NO_MEMORY;
    case Call::Open: return FLT_ERR_FILE_OPEN;
    case Call::Seek:
    case Call::Write: return firstOfKind() ? FLT_ERR_NO_MEMORY : FLT_ERR_FILE_WRITE;
    // Neither result is looked at, and the kernel releases the file or block all the same.
    case Call::Close:
    case Call::Free: return kHarmless;
    default:
        ADD_FAILURE() << "a save makes no " << testkernel::callName(call.call) << " call";
        return 0;
    }
}

TEST_F(FaultSweep, EveryKernelCallOfASave) {
    for (const SaveImage &image : kSaveImages) {
        SCOPED_TRACE(image.name);
        SetUp();
        SaveHost host;
        ASSERT_EQ(saveImage(image, host), FLT_SUCCESS);
        const Bytes written = testkernel::fileBytes("out.pnm");
        const std::vector<CallRecord> calls = testkernel::calls();
        const size_t callsBeforePrepare = host.callsAtPrepare;
        const size_t openIndex = static_cast<size_t>(
            std::find_if(calls.begin(), calls.end(),
                         [](const CallRecord &c) { return c.call == Call::Open; }) -
            calls.begin());
        ASSERT_LT(openIndex, calls.size());

        for (size_t i = 0; i < calls.size(); ++i) {
            for (const Fault fault : faultsFor(calls[i])) {
                SCOPED_TRACE(describeFault(i, calls[i], fault));
                SetUp();
                testkernel::failIndex(i, fault);
                const int32_t status = saveImage(image, host);
                const int32_t expected = expectedSave(calls, i);
                if (expected == kHarmless) {
                    EXPECT_EQ(status, FLT_SUCCESS) << flt::describeStatus(status);
                    EXPECT_EQ(testkernel::fileBytes("out.pnm"), written);
                } else {
                    EXPECT_EQ(status, expected) << flt::describeStatus(status);
                }
                // A failure before the host's conversion was set up ends the save before it.
                const int expectPrepared = i >= callsBeforePrepare ? 1 : 0;
                EXPECT_EQ(host.prepared, expectPrepared);
                EXPECT_EQ(host.released, expectPrepared);
                if (expectPrepared == 1) {
                    EXPECT_EQ(host.openFilesAtRelease, 0);
                }
                EXPECT_EQ(testkernel::hasFile("out.pnm"), i > openIndex);
                EXPECT_EQ(countOf(FLT_OP_END_SAVE), 1);
                EXPECT_EQ(oprecorder::ops().back().op, FLT_OP_END_SAVE);
                EXPECT_EQ(oprecorder::ops().back().file != 0, status == FLT_SUCCESS);
                expectNothingHeld();
            }
        }
    }
}

}  // namespace
