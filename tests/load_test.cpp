/*
 * Runs fltLoad against a simulated kernel and host, then compares what the host received, which
 * codec operations ran and which kernel calls were made. The fixture resets the host, the
 * operation recorder and the request for each test; its load() then registers the file, sets the
 * host's row size and starts the load. Strips collect in the host, operations in oprecorder and
 * file and memory calls in testkernel. Overrides, hooks and planned kernel failures must therefore
 * be in place before load() is called. Tables of small files drive the same fixture through the
 * parameterized suites.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "filter/status_text.h"
#include "tests/support/case_name.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/memory_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_data.h"

namespace {

using testkernel::Call;
using Bytes = std::vector<uint8_t>;
using Ops = std::vector<int32_t>;

constexpr uintptr_t kUserData = 0xBEEF;

// The fixture keeps one host, one request and two references into the host. A test changes the
// request or the host first, loads once, and then reads strips, bitmap and the recorders.
class Load : public KernelTest {
protected:
    // LoadLeastRow also calls this in the middle of a test to start a second load from a clean
    // state, so whatever a load leaves behind has to be reset here and not in a constructor.
    void SetUp() override {
        KernelTest::SetUp();
        oprecorder::reset();
        host = testhost::LoadHost{};
        // A field that the load leaves alone keeps this pattern: a width of 0x5A5A5A5A shows that
        // nobody wrote it, while an orientation of 0 shows that the load did. With zeroed memory
        // the two could not be told apart.
        std::memset(&host.bitmap, 0x5A, sizeof host.bitmap);
        request = testhost::loadRequest(host, "input.pnm", kUserData);
        request.pageNumber = 2;
    }

    // Loads a file of these bytes; rowBytes is the row size in memory the host keeps of a strip.
    int32_t load(const std::string &bytes, int32_t rowBytes) {
        testkernel::addFile("input.pnm", bytes);
        host.rowBytes = rowBytes;
        return fltLoad(&request);
    }

    // Takes a pointer to a member, so a test compares one field of all strips in a single
    // expectation: firstRow of three strips of one row gives {0, 1, 2}. The number of strips is
    // checked along with the values.
    std::vector<int32_t> stripField(int32_t testhost::Strip::*field) const {
        std::vector<int32_t> values;
        for (const testhost::Strip &strip : strips) values.push_back(strip.*field);
        return values;
    }

    // Lists, in calling order, the row count that each operation of this kind was asked to reach.
    // The targets are running totals, not sizes: three strips of one row give 1, 2, 3.
    std::vector<int32_t> rowsTargets(int32_t op) const {
        std::vector<int32_t> targets;
        for (const oprecorder::OpRecord &record : oprecorder::ops()) {
            if (record.op == op) targets.push_back(record.rowsTarget);
        }
        return targets;
    }

    // Gives the result of the first recorded open, or 0 when there was none, the same value that
    // the operations carry before a file is open.
    static int32_t openedHandle() {
        const std::vector<testkernel::CallRecord> opens = testkernel::callsOf(Call::Open);
        return opens.empty() ? 0 : static_cast<int32_t>(opens.front().result);
    }

    // The host has to be declared before the two references below, which bind into it during
    // construction. SetUp assigns new contents to the same object, so the references stay valid.
    testhost::LoadHost host;
    FltBitmap &bitmap = host.bitmap;
    const std::vector<testhost::Strip> &strips = host.strips;
    FltLoadRequest request{};
};

// READ_ROWS stands here once for each strip, and a strip is one row. The other operations run once
// in a load, whatever the height.
const Ops kWholeLoad3Rows = {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD,      FLT_OP_READ_HEADER,
                             FLT_OP_READ_PALETTE,      FLT_OP_BEGIN_READ_ROWS, FLT_OP_READ_ROWS,
                             FLT_OP_READ_ROWS,         FLT_OP_READ_ROWS,       FLT_OP_END_READ_ROWS,
                             FLT_OP_END_LOAD};

TEST_F(Load, DeliversEachRowAsAStripWithItsFlags) {
    const std::string pixels = "\x01\x02\x03\x04\x05\x06"
                               "\x11\x12\x13\x14\x15\x16"
                               "\x21\x22\x23\x24\x25\x26"_b;
    // The header is 11 bytes and the pixels are 3 rows of 6, so the file has 29 bytes. In memory a
    // row takes 8 bytes, which leaves two bytes of fill after its 6 samples.
    ASSERT_EQ(load("P6 2 3 255\n" + pixels, 8), FLT_SUCCESS);

    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(stripField(&testhost::Strip::firstRow), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(stripField(&testhost::Strip::rowCount), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(stripField(&testhost::Strip::flags),
              (std::vector<int32_t>{FLT_STRIP_ALWAYS | FLT_STRIP_FIRST, FLT_STRIP_ALWAYS,
                                    FLT_STRIP_ALWAYS | FLT_STRIP_LAST}));
    for (size_t r = 0; r < strips.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(strips[r].userData, kUserData);
        EXPECT_EQ(strips[r].bitmap, &bitmap);
        // Six samples, then two fill bytes that the host finds zero, not heap leftovers.
        Bytes expected(pixels.begin() + static_cast<long>(6 * r),
                       pixels.begin() + static_cast<long>(6 * r + 6));
        expected.insert(expected.end(), {0, 0});
        EXPECT_EQ(strips[r].rows, expected);
    }

    EXPECT_EQ(oprecorder::opCodes(), kWholeLoad3Rows);
    // BEGIN_READ_ROWS starts from a target of 0, each READ_ROWS raises it by one strip, and
    // END_READ_ROWS sees the final value.
    EXPECT_EQ(rowsTargets(FLT_OP_READ_ROWS), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(rowsTargets(FLT_OP_BEGIN_READ_ROWS), (std::vector<int32_t>{0}));
    EXPECT_EQ(rowsTargets(FLT_OP_END_READ_ROWS), (std::vector<int32_t>{3}));
    const std::vector<oprecorder::OpRecord> &ops = oprecorder::ops();
    // The scratch size query and BEGIN_LOAD come before the file is opened, so they carry 0. From
    // READ_HEADER on, each operation must carry the handle that the open returned.
    EXPECT_EQ(ops[0].file, 0);
    EXPECT_EQ(ops[1].file, 0);
    for (size_t i = 2; i < ops.size(); ++i) EXPECT_EQ(ops[i].file, openedHandle()) << i;

    const std::vector<testkernel::CallRecord> opens = testkernel::callsOf(Call::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].count, KERNEL_OPEN_BINARY);
    // The header reader seeks to the start; the load seeks to the end for the file's size and
    // back, and the rows begin at the header's end.
    const std::vector<testkernel::CallRecord> seeks = testkernel::callsOf(Call::Seek);
    ASSERT_EQ(seeks.size(), 4u);
    // Seeking to the end answers 29, the file's size. The two seeks after it go to 11, the length
    // of the header: one undoes the size query, the other places the file at the first row.
    EXPECT_EQ(seeks[1].result, 29);
    EXPECT_EQ(seeks[2].count, 11);
    EXPECT_EQ(seeks[3].count, 11);
    // A strip of one row and a line of one row of the file.
    const std::vector<testkernel::CallRecord> allocs = testkernel::callsOf(Call::Alloc);
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].count, 8);
    EXPECT_EQ(allocs[1].count, 6);
    EXPECT_EQ(testkernel::freedSizes(), (std::vector<int64_t>{6, 8})) << "line first, then strip";
    expectNothingHeld();
}

// With a height of 1 the same strip opens and closes the image, so it carries both flags. Three
// samples in a row of 4 bytes leave one zero byte.
TEST_F(Load, OneRowIsFirstAndLastStrip) {
    ASSERT_EQ(load("P5 3 1 255\n\x07\x08\x09"_b, 4), FLT_SUCCESS);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].flags, FLT_STRIP_ALWAYS | FLT_STRIP_FIRST | FLT_STRIP_LAST);
    EXPECT_EQ(strips[0].rows, (Bytes{7, 8, 9, 0}));
}

// One small image for each way a row is laid out in memory. Each has a height of 1, so the whole
// image arrives as a single strip that firstRow describes completely.
struct LayoutCase {
    const char *name;
    std::string bytes;
    int32_t rowBytes;
    size_t paletteEntries;  // 0: no palette
    Bytes firstRow;
};

// Bilevel pixels are inverted in memory. For P1 the pixels 0 1 1 become bits 1 0 0, which is 0x80
// with the unused bits zero. P4 inverts the whole byte, so 0x60 becomes 0x9F and the unused bits
// turn to ones. Grey samples keep their value and index a palette of maxval + 1 entries, 16 for a
// maxval of 15; two-byte samples come down to one byte and 256 entries.
const LayoutCase kLayoutCases[] = {
    {.name = "P1",
     .bytes = "P1 3 1\n0 1 1\n"_b,
     .rowBytes = 4,
     .paletteEntries = 2,
     .firstRow = {0x80, 0, 0, 0}},
    {.name = "P4",
     .bytes = "P4 3 1\n\x60"_b,
     .rowBytes = 4,
     .paletteEntries = 2,
     .firstRow = {0x9F, 0, 0, 0}},
    {.name = "P2 maxval 15",
     .bytes = "P2 2 1 15\n3 15\n"_b,
     .rowBytes = 4,
     .paletteEntries = 16,
     .firstRow = {3, 15, 0, 0}},
    {.name = "P5",
     .bytes = "P5 2 1 255\n\x03\xff"_b,
     .rowBytes = 4,
     .paletteEntries = 256,
     .firstRow = {3, 255, 0, 0}},
    {.name = "P5 deep",
     .bytes = "P5 2 1 65535\n\x00\x00\xff\xff"_b,
     .rowBytes = 4,
     .paletteEntries = 256,
     .firstRow = {0, 255, 0, 0}},
    {.name = "P3",
     .bytes = "P3 1 1 255\n1 2 3\n"_b,
     .rowBytes = 4,
     .paletteEntries = 0,
     .firstRow = {1, 2, 3, 0}},
    {.name = "P6",
     .bytes = "P6 1 1 255\n\x01\x02\x03"_b,
     .rowBytes = 4,
     .paletteEntries = 0,
     .firstRow = {1, 2, 3, 0}},
};

class LoadLayout : public Load, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LoadLayout, GivesTheBitmapItsPaletteAndRowLayout) {
    const LayoutCase &c = GetParam();
    ASSERT_EQ(load(c.bytes, c.rowBytes), FLT_SUCCESS);
    EXPECT_EQ(bitmap.orientation, 0);
    EXPECT_EQ(bitmap.colorOrder, 0);
    EXPECT_EQ(bitmap.width, 0x5A5A5A5A) << "the host's own fields are left alone";
    EXPECT_EQ(testkernel::paletteEntries(bitmap.palette).size(), c.paletteEntries);
    // Colour images have no palette, and the load has to say so by writing 0. If it skipped the
    // field, the 0x5A fill would still be there.
    if (c.paletteEntries == 0) {
        EXPECT_EQ(bitmap.palette, 0u);
    }
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].rows, c.firstRow);
    // The palette is the bitmap's now; the module keeps nothing else.
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadLayout, ::testing::ValuesIn(kLayoutCases), CaseName());

// With no rows there is no READ_ROWS, yet BEGIN_READ_ROWS and END_READ_ROWS still run as a pair
// and the bitmap still gets its palette, orientation and colour order.
TEST_F(Load, HeightZeroDeliversNothingAndSucceeds) {
    ASSERT_EQ(load("P5 3 0 255\n"_b, 4), FLT_SUCCESS);
    EXPECT_TRUE(strips.empty());
    EXPECT_EQ(
        oprecorder::opCodes(),
        (Ops{FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_READ_HEADER, FLT_OP_READ_PALETTE,
             FLT_OP_BEGIN_READ_ROWS, FLT_OP_END_READ_ROWS, FLT_OP_END_LOAD}));
    EXPECT_EQ(rowsTargets(FLT_OP_END_READ_ROWS), (std::vector<int32_t>{0}));
    EXPECT_EQ(testkernel::paletteEntries(bitmap.palette).size(), 256u);
    EXPECT_EQ(bitmap.orientation, 0);
    EXPECT_EQ(bitmap.colorOrder, 0);
    expectNothingHeld();
}

// The letter in the second row stops the load at the second READ_ROWS. The first row has reached
// the host by then and is not taken back. END_READ_ROWS is skipped after a failed row, but
// END_LOAD still runs.
TEST_F(Load, FailingRowEndsTheLoadAfterTheRowsBeforeIt) {
    EXPECT_EQ(load("P2 2 3 255\n1 2\n3 x\n5 6\n"_b, 4), FLT_ERR_FILE_FORMAT)
        << "the row reader's FLT_ERR_FILE_READ is reported as a format failure";
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].rows, (Bytes{1, 2, 0, 0}));
    EXPECT_EQ(
        oprecorder::opCodes(),
        (Ops{FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_READ_HEADER, FLT_OP_READ_PALETTE,
             FLT_OP_BEGIN_READ_ROWS, FLT_OP_READ_ROWS, FLT_OP_READ_ROWS, FLT_OP_END_LOAD}));
    // Set before the rows, these stay set.
    EXPECT_EQ(bitmap.orientation, 0);
    EXPECT_EQ(testkernel::paletteEntries(bitmap.palette).size(), 256u);
    expectNothingHeld();
}

TEST_F(Load, CallbackFailureEndsTheLoadWithItsValue) {
    // Strips are counted from 0, so the host refuses the second one. It has recorded that strip
    // already, which is why two are seen, and the third row is not read.
    host.failingStrip = 1;
    host.stripResult = 0;
    // A callback result of 0 counts as a failure and comes back from fltLoad unchanged, unlike a
    // codec's error from the rows, which is turned into a format failure.
    EXPECT_EQ(load("P5 1 3 255\n\x01\x02\x03"_b, 4), 0);
    EXPECT_EQ(strips.size(), 2u);
    EXPECT_EQ(
        oprecorder::opCodes(),
        (Ops{FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_READ_HEADER, FLT_OP_READ_PALETTE,
             FLT_OP_BEGIN_READ_ROWS, FLT_OP_READ_ROWS, FLT_OP_READ_ROWS, FLT_OP_END_LOAD}));
    // The failing path frees both buffers in the usual order: the file line of 1 byte, then the
    // strip of 4.
    EXPECT_EQ(testkernel::freedSizes(), (std::vector<int64_t>{1, 4}));
    expectNothingHeld();
}

const Ops kHeaderOnly = {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_READ_HEADER,
                         FLT_OP_END_LOAD};

// A load that ends before its buffers exist, with the status it returns and the complete list of
// operations it may run on the way.
struct EarlyFailureCase {
    const char *name;
    std::string bytes;  // the file input.pnm; none when empty
    int32_t status;
    Ops ops;
    // 0 means that nothing is overridden, so the test can tell the cases apart without a separate
    // flag.
    int32_t overriddenOp = 0;  // made to return 0 (LOAD_SCRATCH_SIZE) or -3 (READ_PALETTE)
};

// The cases stop at successive stages. Once BEGIN_LOAD has run, END_LOAD follows even if the file
// could not be opened; when the scratch size query fails nothing has begun, so no END_LOAD is
// expected.
const EarlyFailureCase kEarlyFailureCases[] = {
    {.name = "missing file",
     .bytes = "",
     .status = FLT_ERR_FILE_OPEN,
     .ops = {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_END_LOAD}},
    {.name = "not a PNM file",
     .bytes = "GIF89a",
     .status = FLT_ERR_FILE_FORMAT,
     .ops = kHeaderOnly},
    {.name = "bad header byte, -12 from fltInfo",
     .bytes = "P5 8 x 255\n",
     .status = FLT_ERR_FILE_FORMAT,
     .ops = kHeaderOnly},
    {.name = "file of one byte", .bytes = "P", .status = FLT_ERR_FILE_FORMAT, .ops = kHeaderOnly},
    {.name = "scratch size query fails",
     .bytes = "P5 1 1 255\n\x01",
     .status = 0,
     .ops = {FLT_OP_LOAD_SCRATCH_SIZE},
     .overriddenOp = FLT_OP_LOAD_SCRATCH_SIZE},
    {.name = "palette fails",
     .bytes = "P5 1 1 255\n\x01",
     .status = FLT_ERR_FILE_FORMAT,
     .ops = {FLT_OP_LOAD_SCRATCH_SIZE, FLT_OP_BEGIN_LOAD, FLT_OP_READ_HEADER, FLT_OP_READ_PALETTE,
             FLT_OP_END_LOAD},
     .overriddenOp = FLT_OP_READ_PALETTE},
};

class LoadEarlyFailure : public Load, public ::testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(LoadEarlyFailure, EndsBeforeAnyBuffer) {
    const EarlyFailureCase &c = GetParam();
    oprecorder::reset();
    if (c.overriddenOp != 0) {
        // The two values show two treatments: the 0 from the scratch size query is returned as it
        // is, while the -3 from the palette comes out as FLT_ERR_FILE_FORMAT.
        oprecorder::override(c.overriddenOp, c.overriddenOp == FLT_OP_READ_PALETTE ? -3 : 0);
    }
    // This test does not use load(), because the missing file must stay unregistered. An empty
    // string in the table therefore means no file, not a file of no bytes.
    if (!c.bytes.empty()) testkernel::addFile("input.pnm", c.bytes);
    const int32_t status = fltLoad(&request);
    EXPECT_EQ(status, c.status) << flt::describeStatus(status);
    EXPECT_EQ(oprecorder::opCodes(), c.ops);
    // When the open fails, END_LOAD is still called but has no handle to work with, so its file
    // must be 0.
    if (c.status == FLT_ERR_FILE_OPEN) {
        EXPECT_EQ(oprecorder::ops().back().file, 0);
    }
    EXPECT_TRUE(strips.empty());
    EXPECT_TRUE(testkernel::callsOf(Call::Alloc).empty()) << "no buffer before the palette";
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadEarlyFailure, ::testing::ValuesIn(kEarlyFailureCases),
                         CaseName());

// The name is checked before anything else: no operation runs and the kernel is not called at all,
// so there is nothing to undo.
TEST_F(Load, NullFileNameCallsNothing) {
    request.fileName = nullptr;
    EXPECT_EQ(fltLoad(&request), FLT_ERR_NO_FILE_NAME);
    EXPECT_TRUE(oprecorder::ops().empty());
    EXPECT_EQ(testkernel::callCount(), 0u);
}

// A codec that asks for scratch memory gets it before the begin operation; it is freed last.
TEST_F(Load, ScratchBlockIsAllocatedFirstAndFreedLast) {
    // The context of this operation is the int32_t that receives the size. Writing 64 there makes
    // the load ask the kernel for a block of 64 bytes.
    oprecorder::onCall(FLT_OP_LOAD_SCRATCH_SIZE,
                       [](void *size) { *static_cast<int32_t *>(size) = 64; });
    void *seen = nullptr;
    // The pointer has to be picked up while BEGIN_LOAD runs, since the block is freed before
    // fltLoad returns. Afterwards it may be compared with null but not followed.
    oprecorder::onCall(FLT_OP_BEGIN_LOAD, [&seen](void *state) {
        seen = static_cast<FltCodecState *>(state)->scratch;
    });
    ASSERT_EQ(load("P5 1 1 255\n\x01"_b, 4), FLT_SUCCESS);
    EXPECT_NE(seen, nullptr);
    const std::vector<testkernel::CallRecord> &calls = testkernel::calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().call, Call::Alloc);
    EXPECT_EQ(calls.front().count, 64);
    EXPECT_EQ(calls[calls.size() - 2].call, Call::Close);
    EXPECT_EQ(calls.back().call, Call::Free);
    EXPECT_EQ(testkernel::freedSizes(), (std::vector<int64_t>{1, 4, 64}));
    expectNothingHeld();
}

TEST_F(Load, ScratchBlockThatCannotBeHadEndsTheLoadBeforeItBegins) {
    oprecorder::onCall(FLT_OP_LOAD_SCRATCH_SIZE,
                       [](void *size) { *static_cast<int32_t *>(size) = 64; });
    // The scratch block is the first allocation of a load, so failing the first one hits it and
    // not a row buffer.
    testkernel::failNth(Call::Alloc, 1);
    EXPECT_EQ(load("P5 1 1 255\n\x01"_b, 4), FLT_ERR_NO_MEMORY);
    EXPECT_EQ(oprecorder::opCodes(), (Ops{FLT_OP_LOAD_SCRATCH_SIZE})) << "nothing has begun";
    expectNothingHeld();
}

// The host finds zeros after each row's pixels, whatever the kernel's fresh block held.
struct FillCase {
    const char *name;
    std::string file;
    int32_t rowBytes;
    // One entry for each strip, and a strip here is one row, so index r is both the strip and the
    // row.
    std::vector<Bytes> rows;
};

// For P1, 010 is inverted to 101 and stored as 0xA0, and 111 becomes 0x00. The P4 byte 0x1f has
// ones in the five bits past the width of 3, so inverting the whole byte gives 0xE0 with zeros
// there.
const FillCase kFillCases[] = {
    {.name = "P1",
     .file = "P1 3 2\n010 111"_b,
     .rowBytes = 4,
     .rows = {{0xA0, 0, 0, 0}, {0x00, 0, 0, 0}}},
    {.name = "P4", .file = "P4 3 1\n\x1f"_b, .rowBytes = 4, .rows = {{0xE0, 0, 0, 0}}},
    {.name = "P2", .file = "P2 1 1 255\n7 "_b, .rowBytes = 4, .rows = {{7, 0, 0, 0}}},
    {.name = "P5",
     .file = "P5 5 1 255\n12345"_b,
     .rowBytes = 8,
     .rows = {{'1', '2', '3', '4', '5', 0, 0, 0}}},
    {.name = "P6", .file = "P6 1 1 255\n\x01\x02\x03"_b, .rowBytes = 4, .rows = {{1, 2, 3, 0}}},
};

class LoadFill : public Load, public ::testing::WithParamInterface<FillCase> {};

TEST_P(LoadFill, LeavesZerosAfterEachRow) {
    const FillCase &c = GetParam();
    ASSERT_EQ(load(c.file, c.rowBytes), FLT_SUCCESS);
    ASSERT_EQ(strips.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(strips[r].rows, c.rows[r]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFill, ::testing::ValuesIn(kFillCases), CaseName());

// No byte of the strip is touched before the codec decodes into it, so a strip that a header
// claims and the file never fills costs the host no memory.
TEST_F(Load, StripIsUntouchedUntilTheCodecDecodesIntoIt) {
    Bytes seen;
    // The hook runs before the codec's own operation, so it sees the strip as the load prepared
    // it. Only the first call is kept, and memLineSize limits the copy to one row, 4 bytes here.
    oprecorder::onCall(FLT_OP_READ_ROWS, [&seen](void *context) {
        const auto *rows = static_cast<FltRowTransfer *>(context);
        const uint8_t *strip = rows->buffers[0];
        if (seen.empty()) seen.assign(strip, strip + rows->state->memLineSize);
    });
    ASSERT_EQ(load("P5 3 1 255\n\x01\x02\x03"_b, 4), FLT_SUCCESS);
    EXPECT_EQ(seen, Bytes(4, 0xA5)) << "the test kernel's fresh block, as it was handed out";
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].rows, (Bytes{1, 2, 3, 0}));
}

// A codec may ask for strips of several rows: the flags, counts and targets follow the strips.
TEST_F(Load, StripsOfSeveralRows) {
    // The strip buffer is allocated after READ_PALETTE, so this is a point where a codec can still
    // change stripRows and have the allocation follow it.
    oprecorder::onCall(FLT_OP_READ_PALETTE, [](void *transfer) {
        static_cast<FltPaletteTransfer *>(transfer)->state->stripRows = 2;
    });
    // The rows are declared read, so the test is about how five rows are divided and not about
    // pixels: strips start at 0, 2 and 4 and hold 2, 2 and 1 rows.
    oprecorder::override(FLT_OP_READ_ROWS, FLT_SUCCESS);
    ASSERT_EQ(load("P5 3 5 255\n" + std::string(15, 'x'), 4), FLT_SUCCESS);
    EXPECT_EQ(stripField(&testhost::Strip::firstRow), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(stripField(&testhost::Strip::rowCount), (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(stripField(&testhost::Strip::flags),
              (std::vector<int32_t>{FLT_STRIP_ALWAYS | FLT_STRIP_FIRST, FLT_STRIP_ALWAYS,
                                    FLT_STRIP_ALWAYS | FLT_STRIP_LAST}));
    // The target grows by a whole strip each time and is not cut to the height. After the last
    // strip of one row it stands at 6, although the image has 5 rows.
    EXPECT_EQ(rowsTargets(FLT_OP_READ_ROWS), (std::vector<int32_t>{2, 4, 6}));
    EXPECT_EQ(rowsTargets(FLT_OP_END_READ_ROWS), (std::vector<int32_t>{6}));
    EXPECT_EQ(testkernel::callsOf(Call::Alloc).at(0).count, 8) << "two rows of 4 bytes";
    expectNothingHeld();
}

// A codec's strip is no taller than the rows that the file can hold, whatever its header claims;
// the host sees the strips that the file's rows make.
TEST_F(Load, StripsNoTallerThanTheFileCanHold) {
    oprecorder::onCall(FLT_OP_READ_PALETTE, [](void *transfer) {
        static_cast<FltPaletteTransfer *>(transfer)->state->stripRows = 1000;
    });
    oprecorder::override(FLT_OP_READ_ROWS, FLT_SUCCESS);
    // A row takes 3 bytes of the file, so 17 bytes hold 5 whole rows with 2 bytes over. The strip
    // shrinks from 1000 rows to 5, which makes 1000 / 5 = 200 strips, the last starting at row
    // 995.
    ASSERT_EQ(load("P5 3 1000 255\n" + std::string(17, 'x'), 4), FLT_SUCCESS);
    EXPECT_EQ(testkernel::callsOf(Call::Alloc).at(0).count, 20) << "five rows of 4 bytes";
    ASSERT_EQ(strips.size(), 200u);
    EXPECT_EQ(strips.front().rowCount, 5);
    EXPECT_EQ(strips.back().firstRow, 995);
    EXPECT_EQ(strips.back().flags, FLT_STRIP_ALWAYS | FLT_STRIP_LAST);
    expectNothingHeld();
}

// The least bytes a first row takes, for each variant: a file that holds them loads, and one a
// byte shorter is refused before any buffer is allocated. A plain sample needs a digit and the
// separator that ends it, a plain bilevel pixel a character, a binary row its line.
struct LeastRowCase {
    const char *name;
    std::string header;
    std::string leastRow;
};

// Each row is exactly the minimum. Three plain grey samples take 3 * 2 = 6 bytes, nine bilevel
// pixels take 2 packed bytes, and one colour pixel of two-byte samples takes 3 * 2 = 6. The P3 row
// ends its samples with a tab, a carriage return and a line feed, which all count as separators.
const LeastRowCase kLeastRowCases[] = {
    {.name = "P1", .header = "P1 3 1\n", .leastRow = "010"},
    {.name = "P2", .header = "P2 3 1 255\n", .leastRow = "1 2 3 "},
    {.name = "P3", .header = "P3 1 1 255\n", .leastRow = "1\t2\r3\n"},
    {.name = "P4", .header = "P4 9 1\n", .leastRow = "\xff\x80"},
    {.name = "P5", .header = "P5 3 1 255\n", .leastRow = "\x01\x02\x03"},
    {.name = "P6 two-byte samples", .header = "P6 1 1 65535\n", .leastRow = "\1\2\3\4\5\6"},
};

class LoadLeastRow : public Load, public ::testing::WithParamInterface<LeastRowCase> {};

TEST_P(LoadLeastRow, HoldsOneRowOrAllocatesNothing) {
    const LeastRowCase &c = GetParam();
    // Every row here is 4 bytes in memory.
    const int32_t rowBytes = 4;
    ASSERT_EQ(load(c.header + c.leastRow, rowBytes), FLT_SUCCESS);
    EXPECT_EQ(strips.size(), 1u);

    // Starts the second load afresh. Without it the strip and the allocations of the first load
    // would still be counted below.
    SetUp();
    // For P2 this leaves "1 2 3": all three samples are there, but the separator after the last is
    // gone, and that alone is enough for the file to be refused.
    const std::string shorter = c.leastRow.substr(0, c.leastRow.size() - 1);
    EXPECT_EQ(load(c.header + shorter, rowBytes), FLT_ERR_FILE_FORMAT);
    EXPECT_TRUE(strips.empty());
    EXPECT_EQ(testkernel::callsOf(Call::Alloc).size(), 0u);
    EXPECT_EQ(oprecorder::opCodes().back(), FLT_OP_END_LOAD);
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Variants, LoadLeastRow, ::testing::ValuesIn(kLeastRowCases), CaseName());

// A kernel that cannot tell the file's size leaves the load as it was: the buffers come from the
// header, and the short row fails as it always did.
TEST_F(Load, SizeUnknownLoadsAsBefore) {
    // The second seek is the one to the end of the file that yields its size. The 2 bytes of
    // raster are less than a row of 3, so with a known size the load would have stopped before the
    // two allocations expected below.
    testkernel::failNth(Call::Seek, 2);
    EXPECT_EQ(load("P5 3 2 255\n\x01\x02"_b, 4), FLT_ERR_FILE_FORMAT);
    EXPECT_EQ(testkernel::callsOf(Call::Alloc).size(), 2u);
    EXPECT_TRUE(strips.empty());
    expectNothingHeld();
}

}  // namespace
