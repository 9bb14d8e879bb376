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
#include "tests/support/memory_host.h"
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
    int32_t scratch = 0;  // the scratch memory the codec asks for
};

// Two rows each, with a comment in the header where the syntax allows one.
const LoadFile kLoadFiles[] = {
    {.name = "P1",
     .bytes = "P1\n# c\n10 2\n0101010101\n1 1 1 1 1 0 0 0 0 0\n",
     .width = 10,
     .bitsPerPixel = 1,
     .ascii = true},
    {.name = "P2",
     .bytes = "P2 # c\n3 2 255\n0 128 255\n17 0 9\n",
     .width = 3,
     .bitsPerPixel = 8,
     .ascii = true},
    {.name = "P3",
     .bytes = "P3\n2 2 255\n1 2 3 4 5 6\n7 8 9 10 11 12\n",
     .width = 2,
     .bitsPerPixel = 24,
     .ascii = true},
    {.name = "P4",
     .bytes = "P4\n#c\n10 2\n\x5a\xc0\xa5\x40"_b,
     .width = 10,
     .bitsPerPixel = 1,
     .ascii = false},
    {.name = "P5",
     .bytes = "P5 3 2 255\n\x01\x80\xff\x11\x00\x09"_b,
     .width = 3,
     .bitsPerPixel = 8,
     .ascii = false},
    {.name = "P6",
     .bytes = "P6 2 2 255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"_b,
     .width = 2,
     .bitsPerPixel = 24,
     .ascii = false},
    {.name = "P6 two-byte samples",
     .bytes = "P6 1 2 65535\n\x01\x02\x03\x04\x05\x06\xff\xff\x00\x00\x80\x00"_b,
     .width = 1,
     .bitsPerPixel = 24,
     .ascii = false},
    // A codec that asks for scratch memory: its block is the load's first call and freed last.
    {.name = "P5, codec with scratch memory",
     .bytes = "P5 1 2 255\n\x10\x20"_b,
     .width = 1,
     .bitsPerPixel = 8,
     .ascii = false,
     .scratch = 64},
};

struct Loaded {
    int32_t status = 0;
    std::vector<Bytes> strips;
    FltPaletteHandle palette = 0;
};

Loaded loadFile(const LoadFile &file) {
    testkernel::addFile("in.pnm", file.bytes);
    if (file.scratch != 0) {
        oprecorder::onCall(FLT_OP_LOAD_SCRATCH_SIZE, [size = file.scratch](void *context) {
            *static_cast<int32_t *>(context) = size;
        });
    }
    testhost::LoadHost host;
    host.rowBytes = flt::memLineSize(file.width, file.bitsPerPixel);
    FltLoadRequest request = testhost::loadRequest(host, "in.pnm");
    Loaded loaded;
    loaded.status = fltLoad(&request);
    for (const testhost::Strip &strip : host.strips) {
        EXPECT_EQ(strip.rowCount, 1);
        loaded.strips.push_back(strip.rows);
    }
    loaded.palette = host.bitmap.palette;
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
    // The header reader starts at offset 0 and ends at the pixel data, where the seeks would
    // have put the file anyway; a size that cannot be learnt leaves the load as it was.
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
        const size_t firstAlloc = static_cast<size_t>(
            std::find_if(calls.begin(), calls.end(),
                         [](const CallRecord &c) { return c.call == Call::Alloc; }) -
            calls.begin());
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
                // A scratch block that cannot be had ends the load before it begins.
                const bool begun = !(file.scratch != 0 && i == firstAlloc);
                EXPECT_EQ(countOf(FLT_OP_BEGIN_LOAD), begun ? 1 : 0);
                EXPECT_EQ(countOf(FLT_OP_END_LOAD), begun ? 1 : 0);
                EXPECT_EQ(oprecorder::ops().back().op,
                          begun ? FLT_OP_END_LOAD : FLT_OP_LOAD_SCRATCH_SIZE);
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
        // The scratch block of a describe is swept with the load's.
        if (file.scratch != 0) continue;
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
    {.name = "P1",
     .format = FLT_FORMAT_PBM_ASCII,
     .depth = 1,
     .width = 10,
     .rows = {{0xA5, 0xC0}, {0x0F, 0x40}}},
    {.name = "P4",
     .format = FLT_FORMAT_PBM_BINARY,
     .depth = 1,
     .width = 10,
     .rows = {{0xA5, 0xC0}, {0x0F, 0x40}}},
    {.name = "P2",
     .format = FLT_FORMAT_PGM_ASCII,
     .depth = 8,
     .width = 3,
     .rows = {{0, 128, 255}, {17, 9, 100}}},
    {.name = "P5",
     .format = FLT_FORMAT_PGM_BINARY,
     .depth = 8,
     .width = 3,
     .rows = {{0, 128, 255}, {17, 9, 100}}},
    {.name = "P3",
     .format = FLT_FORMAT_PPM_ASCII,
     .depth = 24,
     .width = 2,
     .rows = {{1, 2, 3, 40, 50, 60}, {7, 8, 9, 200, 11, 12}}},
    {.name = "P6",
     .format = FLT_FORMAT_PPM_BINARY,
     .depth = 24,
     .width = 2,
     .rows = {{1, 2, 3, 40, 50, 60}, {7, 8, 9, 200, 11, 12}}},
};

// What the host's callbacks saw of the kernel.
struct SaveRun {
    int prepared = 0, released = 0;
    size_t callsAtPrepare = 0;
    int openFilesAtRelease = -1;
};

// A bottom-up bitmap of the image's rows, saved to out.pnm.
int32_t saveImage(const SaveImage &image, SaveRun &run) {
    run = SaveRun{};
    testhost::SaveHost host;
    host.holdImage(image.width, image.depth, image.rows, FLT_ORIENTATION_BOTTOM_UP);
    if (image.depth == 8) {
        host.bitmap.palette = testkernel::makePalette(testdata::grayRamp(256));
        host.bitmap.colors = 256;
    }
    host.onCall = [&run](testhost::Callback callback) {
        if (callback == testhost::Callback::Prepare) run.callsAtPrepare = testkernel::callCount();
        if (callback == testhost::Callback::Release)
            run.openFilesAtRelease = testkernel::openFiles();
    };
    alignas(8) FltSaveRequest request =
        testhost::saveRequest(host, "out.pnm", image.format, image.depth);
    request.flags = 0x30;
    const int32_t status = fltSave(&request);
    EXPECT_EQ(request.flags, 0x30) << "the PNM codec adds no conversion flags";
    run.prepared = static_cast<int>(host.prepares.size());
    run.released = static_cast<int>(host.releases.size()) + testhost::strayReleases();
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
        SaveRun run;
        ASSERT_EQ(saveImage(image, run), FLT_SUCCESS);
        const Bytes written = testkernel::fileBytes("out.pnm");
        const std::vector<CallRecord> calls = testkernel::calls();
        const size_t callsBeforePrepare = run.callsAtPrepare;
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
                const int32_t status = saveImage(image, run);
                const int32_t expected = expectedSave(calls, i);
                if (expected == kHarmless) {
                    EXPECT_EQ(status, FLT_SUCCESS) << flt::describeStatus(status);
                    EXPECT_EQ(testkernel::fileBytes("out.pnm"), written);
                } else {
                    EXPECT_EQ(status, expected) << flt::describeStatus(status);
                }
                // A failure before the host's conversion was set up ends the save before it.
                const int expectPrepared = i >= callsBeforePrepare ? 1 : 0;
                EXPECT_EQ(run.prepared, expectPrepared);
                EXPECT_EQ(run.released, expectPrepared);
                if (expectPrepared == 1) {
                    EXPECT_EQ(run.openFilesAtRelease, 0);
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
