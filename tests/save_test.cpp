/*
 * Runs fltSave from end to end against the test kernel and a scripted host, and checks the status,
 * the bytes of out.pnm, and the order of codec operations and host callbacks. SetUp fills host and
 * request; a test then changes them, arms faults or overrides, calls fltSave once, and compares
 * events() with the expected sequence. Each callback passes through note(), which stamps it with
 * the number of operations recorded so far, so that the two logs can be merged afterwards.
 * TearDown checks the callback arguments, which leaves each test to check only what is particular
 * to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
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
using Events = std::vector<std::string>;

using testdata::kCommentLine;
using testhost::Callback;
// Nonzero, like kUserB, so that an argument left at zero cannot pass for the value the host handed
// out.
constexpr FltPaletteHandle kHostPalette = 0x5A5A;
constexpr uintptr_t kUserB = 77;

class Save : public KernelTest {
protected:
    // The host is filled before the request is built from it, and the logs start empty, so nothing
    // of an earlier save shows up in events().
    void SetUp() override {
        KernelTest::SetUp();
        oprecorder::reset();
        host = testhost::SaveHost{};
        host.conversionPalette = kHostPalette;
        // The hook runs inside the callback, while fltSave is still at work. That is what lets
        // note() see which files and blocks are held at the moment of the release.
        host.onCall = [this](Callback callback) { note(callback); };
        calls.clear();
        // No count of held things is negative, so -1 means that no release was seen, while 0 means
        // that one came with nothing held.
        openFilesAtRelease = liveBlocksAtRelease = -1;
        // The request keeps the addresses of host and host.bitmap. Tests may change their fields
        // up to the call, but must not move the host. Format and depth stay 0 until giveImage sets
        // them.
        request = testhost::saveRequest(host, "out.pnm", 0, 0);
        request.userB = kUserB;
    }

    // Also runs after saves that end before the prepare callback; the argument loops then have
    // nothing to walk through. The stray release count is kept for the whole process, so a stray
    // release in one test also fails the tests after it in the same run.
    void TearDown() override {
        expectCallbackArguments();
        KernelTest::TearDown();
    }

    // rows are the image's rows from the top; a bottom-up bitmap keeps them from the bottom.
    void giveImage(int32_t format, int32_t depth, int32_t width, std::vector<Bytes> rows,
                   int32_t orientation = FLT_ORIENTATION_TOP_DOWN) {
        request.format = format;
        request.bitsPerPixel = depth;
        host.holdImage(width, depth, std::move(rows), orientation);
        // The save reads this palette during PREPARE_SAVE. A test that sets the handle to 0 after
        // this call makes that step fail with -3.
        if (depth == 8) {
            host.bitmap.palette = testkernel::makePalette(testdata::grayRamp(256));
            host.bitmap.colors = 256;
        }
    }

    // Two rows of three pixels. The failure table counts on the two rows: rows call 0 writes the
    // first, and call 1 is the last.
    void giveGrayImage() { giveImage(FLT_FORMAT_PGM_BINARY, 8, 3, {{1, 2, 3}, {4, 5, 6}}); }

    // Each callback, after how many operations it came; at the release, what the kernel held.
    void note(Callback callback) {
        std::string what = "release";
        if (callback == Callback::Prepare) {
            what = "prepare";
            // The host calls this hook before it has sized its strip, so the address is not known
            // yet. It is cleared here and picked up at the first rows callback.
            preparedStrip = nullptr;
        } else if (callback == Callback::Rows) {
            // The host records a call before it runs the hook, so back() is the call being noted.
            what = "rows " + std::to_string(host.rowsCalls.back().bitmapRow);
            if (preparedStrip == nullptr) preparedStrip = host.strip.data();
        } else {
            // Taken on entry to the release, before the save can free or close anything more.
            // Tests compare these with 0 open files and 1 live block, the line buffer.
            openFilesAtRelease = testkernel::openFiles();
            liveBlocksAtRelease = testkernel::liveBlocks();
        }
        // The prepare callback comes after four operations and is stamped 4, so events() puts it
        // before the operation at index 4, WRITE_HEADER.
        calls.emplace_back(oprecorder::ops().size(), what);
    }

    // Every callback got the bitmap, the user value, and what the prepare callback handed out;
    // the release, the addresses that the prepare callback got.
    void expectCallbackArguments() const {
        // The Seen fields hold what the slots contained on entry, before the host wrote to them.
        // The module must pass them in as zero or null.
        for (const testhost::PrepareCall &prepare : host.prepares) {
            EXPECT_EQ(prepare.bitmap, &host.bitmap);
            EXPECT_EQ(prepare.userB, kUserB);
            EXPECT_EQ(prepare.convHandleSeen, 0u);
            EXPECT_TRUE(prepare.stripBufferSeen == nullptr);
            EXPECT_EQ(prepare.paletteSeen, 0u);
        }
        // The rows callback receives the values that the prepare callback stored, not their
        // addresses, and each call must get the same strip as the first one, for one row at a
        // time.
        for (const testhost::RowsCall &rows : host.rowsCalls) {
            EXPECT_EQ(rows.bitmap, &host.bitmap);
            EXPECT_EQ(rows.convHandle, host.convHandle());
            EXPECT_EQ(rows.stripBuffer, preparedStrip);
            EXPECT_EQ(rows.rowCount, 1);
            EXPECT_EQ(rows.userB, kUserB);
            EXPECT_EQ(rows.palette, kHostPalette);
        }
        // A prepare callback that reports failure is still followed by a release, so the two
        // counts agree on failed saves as well.
        EXPECT_EQ(host.releases.size(), host.prepares.size());
        EXPECT_EQ(testhost::strayReleases(), 0) << "a release without a prepare";
        for (const testhost::ReleaseCall &release : host.releases) {
            // Slot addresses are compared here, not their contents: the release must get the very
            // variables that the prepare callback filled, so that the host can clear them.
            const testhost::PrepareCall &prepare = host.prepares.at(0);
            EXPECT_EQ(release.bitmap, &host.bitmap);
            EXPECT_EQ(release.convHandle, prepare.convHandle);
            EXPECT_EQ(release.flags, prepare.flags);
            EXPECT_EQ(release.stripBuffer, prepare.stripBuffer);
            EXPECT_EQ(release.palette, prepare.palette);
        }
    }

    // The operations and callbacks in the order they ran; END_SAVE shows whether it had the file.
    Events events() const {
        Events merged;
        const auto &ops = oprecorder::ops();
        size_t call = 0;
        // One round more than there are operations, to pick up callbacks that came after the last
        // one. A successful two-row save records 11 operations, and its release is stamped 11.
        for (size_t i = 0; i <= ops.size(); ++i) {
            // Several callbacks can share a stamp. When the prepare callback fails, prepare and
            // release both carry 4 and must both come out before END_SAVE, in the order they were
            // noted.
            while (call < calls.size() && calls[call].first == i) {
                merged.push_back(calls[call++].second);
            }
            if (i == ops.size()) break;
            std::string op = oprecorder::opName(ops[i].op);
            // A successful save runs END_SAVE while it still has the file. A failed one has closed
            // the file, or never opened it, and passes 0.
            if (ops[i].op == FLT_OP_END_SAVE) op += ops[i].file == 0 ? "@0" : "@file";
            merged.push_back(op);
        }
        return merged;
    }

    // The rowsTarget of each run of one operation, in the order they ran.
    std::vector<int32_t> rowsTargets(int32_t op) const {
        std::vector<int32_t> targets;
        for (const auto &record : oprecorder::ops()) {
            if (record.op == op) targets.push_back(record.rowsTarget);
        }
        return targets;
    }

    // The number of operations recorded when the callback came, and its text. The numbers never
    // fall from one entry to the next, and events() relies on that to merge in a single pass.
    std::vector<std::pair<size_t, std::string>> calls;
    uint8_t *preparedStrip = nullptr;  // the strip the rows callbacks got first
    int openFilesAtRelease = -1;
    int liveBlocksAtRelease = -1;

public:
    // The failure table arranges each case through these.
    testhost::SaveHost host;
    // Packing can lower the alignment of a type, so the member fixes the alignment of its own
    // start.
    alignas(8) FltSaveRequest request{};
};

// Three pixels sit in the top bits of each byte: 0xA0 is 1010 0000, so the first row is 1, 0, 1.
// The files hold the opposite bits, 0 1 0 in P1 and 0x5f in P4, where the five unused bits are
// flipped too.
const std::vector<Bytes> kBilevelRows = {{0xA0}, {0x00}};
const std::vector<Bytes> kGrayRows = {{0, 128, 255}, {7, 8, 9}};
// The largest sample is 90, which the colour headers must show as 090.
const std::vector<Bytes> kColorRows = {{10, 20, 30, 40, 50, 60, 70, 80, 90},
                                       {1, 2, 3, 4, 5, 6, 7, 8, 9}};

// A 3 by 2 image, the exact file expected from it, and the size of the one block the save
// allocates. P4 needs 1 byte for three one-bit pixels, P5 needs 3, and P6 needs 9 for three pixels
// of three samples.
struct VariantCase {
    const char *name;
    int32_t format, depth;
    std::vector<Bytes> rows;
    std::string file;
    int64_t lineBuffer;
};

// The gray headers say 255 whatever the samples are, while the colour headers carry the largest
// sample in three digits. The P5 pixels are built with an explicit length of 6, because their
// first byte is zero and would otherwise end the string.
const VariantCase kVariantCases[] = {
    {.name = "P1",
     .format = FLT_FORMAT_PBM_ASCII,
     .depth = 1,
     .rows = kBilevelRows,
     .file = "P1" + kCommentLine + "3 2\n0 1 0 1 1 1 ",
     .lineBuffer = 6},
    {.name = "P4",
     .format = FLT_FORMAT_PBM_BINARY,
     .depth = 1,
     .rows = kBilevelRows,
     .file = "P4" + kCommentLine + "3 2\n\x5f\xff",
     .lineBuffer = 1},
    {.name = "P2",
     .format = FLT_FORMAT_PGM_ASCII,
     .depth = 8,
     .rows = kGrayRows,
     .file = "P2" + kCommentLine + "3 2\n255\n0 128 255 7 8 9 ",
     .lineBuffer = 6},
    {.name = "P5",
     .format = FLT_FORMAT_PGM_BINARY,
     .depth = 8,
     .rows = kGrayRows,
     .file = "P5" + kCommentLine + "3 2\n255\n" + std::string("\x00\x80\xff\x07\x08\x09", 6),
     .lineBuffer = 3},
    {.name = "P3",
     .format = FLT_FORMAT_PPM_ASCII,
     .depth = 24,
     .rows = kColorRows,
     .file = "P3" + kCommentLine + "3 2\n090\n10 20 30 40 50 60 70 80 90 1 2 3 4 5 6 7 8 9 ",
     .lineBuffer = 9},
    {.name = "P6",
     .format = FLT_FORMAT_PPM_BINARY,
     .depth = 24,
     .rows = kColorRows,
     .file = "P6" + kCommentLine + "3 2\n090\n\x0a\x14\x1e\x28\x32\x3c\x46\x50\x5a" +
             "\x01\x02\x03\x04\x05\x06\x07\x08\x09",
     .lineBuffer = 9},
};

// Save already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SaveVariant : public Save, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(SaveVariant, WritesTheFile) {
    const VariantCase &c = GetParam();
    giveImage(c.format, c.depth, 3, c.rows);
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    EXPECT_EQ(testkernel::fileText("out.pnm"), c.file);
    EXPECT_EQ(events(),
              (Events{"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                      "WRITE_HEADER", "WRITE_PALETTE", "BEGIN_WRITE_ROWS", "rows 0", "WRITE_ROWS",
                      "rows 1", "WRITE_ROWS", "END_WRITE_ROWS", "END_SAVE@file", "release"}));
    // The target counts rows from 1 and includes the one being written, so row 0 is written with
    // target 1. BEGIN_WRITE_ROWS carries 0, and END_WRITE_ROWS the full height.
    EXPECT_EQ(rowsTargets(FLT_OP_WRITE_ROWS), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(rowsTargets(FLT_OP_BEGIN_WRITE_ROWS), (std::vector<int32_t>{0}));
    EXPECT_EQ(rowsTargets(FLT_OP_END_WRITE_ROWS), (std::vector<int32_t>{2}));
    // In an Open record, count holds the mode flags and result the file handle; in an Alloc
    // record, count holds the size asked for.
    const auto opened = testkernel::callsOf(Call::Open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].count, KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE |
                                   KERNEL_OPEN_BINARY);
    // The file is opened only after the prepare callback, so the operations before that must carry
    // file 0. Those named here run later and must all carry the handle that Open returned.
    for (const auto &record : oprecorder::ops()) {
        const bool withFile = record.op == FLT_OP_WRITE_HEADER || record.op == FLT_OP_WRITE_ROWS ||
                              record.op == FLT_OP_WRITE_PALETTE || record.op == FLT_OP_END_SAVE ||
                              record.op == FLT_OP_BEGIN_WRITE_ROWS ||
                              record.op == FLT_OP_END_WRITE_ROWS;
        EXPECT_EQ(record.file, withFile ? opened[0].result : 0) << oprecorder::opName(record.op);
    }
    const auto allocs = testkernel::callsOf(Call::Alloc);
    ASSERT_EQ(allocs.size(), 1u) << "the line buffer alone";
    EXPECT_EQ(allocs[0].count, c.lineBuffer);
    EXPECT_EQ(host.prepares.at(0).bitsPerPixel, c.depth);
    EXPECT_EQ(openFilesAtRelease, 0) << "the file is closed before the release";
    EXPECT_EQ(liveBlocksAtRelease, 1) << "the line buffer is freed after the release";
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveVariant, ::testing::ValuesIn(kVariantCases), CaseName());

// A colour header says 000 until the last row is written, so that a save that stops short leaves
// a file no reader takes for finished; a whole black image says 001, which readers accept.
struct ColorMaxvalCase {
    const char *name;
    int32_t format;
    // Index of the rows callback that fails, counted from 0. No call has index -1, so that value
    // lets the save finish.
    int failingRow;
    int32_t status;
    std::string header;
};

const ColorMaxvalCase kColorMaxvalCases[] = {
    {.name = "P6 rows callback fails at the second row",
     .format = FLT_FORMAT_PPM_BINARY,
     .failingRow = 1,
     .status = 9,
     .header = "P6" + kCommentLine + "1 2\n000\n"},
    {.name = "P3 rows callback fails at the second row",
     .format = FLT_FORMAT_PPM_ASCII,
     .failingRow = 1,
     .status = 9,
     .header = "P3" + kCommentLine + "1 2\n000\n"},
    {.name = "P6 all black",
     .format = FLT_FORMAT_PPM_BINARY,
     .failingRow = -1,
     .status = FLT_SUCCESS,
     .header = "P6" + kCommentLine + "1 2\n001\n"},
    {.name = "P3 all black",
     .format = FLT_FORMAT_PPM_ASCII,
     .failingRow = -1,
     .status = FLT_SUCCESS,
     .header = "P3" + kCommentLine + "1 2\n001\n"},
};

class SaveColorMaxval : public Save, public ::testing::WithParamInterface<ColorMaxvalCase> {};

TEST_P(SaveColorMaxval, IsZeroUntilTheLastRow) {
    const ColorMaxvalCase &c = GetParam();
    giveImage(c.format, 24, 1, {{0, 0, 0}, {0, 0, 0}});
    host.failingRowsCall = c.failingRow;
    // Set in all the cases but returned only by the failing call. The status 9 must come back from
    // fltSave unchanged.
    host.rowsResult = 9;
    EXPECT_EQ(fltSave(&request), c.status);
    // Only the start of the file is compared, because how much pixel data follows depends on the
    // format and on where the save stopped.
    EXPECT_EQ(testkernel::fileText("out.pnm").substr(0, c.header.size()), c.header);
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveColorMaxval, ::testing::ValuesIn(kColorMaxvalCases),
                         CaseName());

TEST_F(Save, CallbacksGetTheirArgumentsAndSeeTheFlags) {
    giveGrayImage();
    request.flags = 0x21;
    // The host replaces the flags rather than adding to them, so 0x21 is gone after the prepare
    // callback. Both rows callbacks must then see 0x40, which shows that the flags are read again
    // after it.
    host.flagsAfterPrepare = 0x40;
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    EXPECT_EQ(host.prepares.at(0).stripRows, 1);
    // The address of the host's own flags word, inside the packed record.
    const void *flags =
        reinterpret_cast<unsigned char *>(&request) + offsetof(FltSaveRequest, flags);
    EXPECT_EQ(static_cast<const void *>(host.prepares.at(0).flags), flags);
    // The fixture checks each callback's other arguments.
    EXPECT_EQ(events().back(), "release");
    // The codec adds no flags, and the host's change stays in its record.
    std::vector<int32_t> rowFlags;
    for (const testhost::RowsCall &rows : host.rowsCalls) rowFlags.push_back(rows.flags);
    EXPECT_EQ(rowFlags, (std::vector<int32_t>{0x40, 0x40}));
    EXPECT_EQ(request.flags, 0x40);
}

TEST_F(Save, SaveFlagsAreOredIntoTheHostsFlagsBeforeThePrepareCallback) {
    // A codec with save flags; PNM has none. The recorder plays setup, so the state stays empty
    // and the header then fails; the host's record keeps the change all the same.
    oprecorder::onCall(FLT_OP_PREPARE_SAVE, [](void *context) {
        static_cast<FltSaveSetup *>(context)->state->saveFlags = 0x100;
    });
    oprecorder::override(FLT_OP_PREPARE_SAVE, FLT_SUCCESS);
    giveGrayImage();
    request.flags = 0x21;
    EXPECT_EQ(fltSave(&request), FLT_ERR_NO_MEMORY);
    // 0x21 | 0x100 is 0x121. The callback sees the sum on entry, and the failed save does not put
    // the old value back.
    EXPECT_EQ(host.prepares.at(0).flagsSeen, 0x121);
    EXPECT_EQ(request.flags, 0x121);
    expectNothingHeld();
}

// The rows member lists the bitmap rows asked for, in the order of the callbacks and in the text
// that note() gives them.
struct OrientationCase {
    const char *name;
    int32_t orientation;
    Events rows;
};

// With three rows, a bottom-up bitmap keeps the top row at index 2, so the save has to ask for 2,
// 1, 0 to write the image from the top.
const OrientationCase kOrientationCases[] = {
    {.name = "bottom up",
     .orientation = FLT_ORIENTATION_BOTTOM_UP,
     .rows = {"rows 2", "rows 1", "rows 0"}},
    {.name = "top down",
     .orientation = FLT_ORIENTATION_TOP_DOWN,
     .rows = {"rows 0", "rows 1", "rows 2"}},
    {.name = "any other orientation is top down",
     .orientation = 1,
     .rows = {"rows 0", "rows 1", "rows 2"}},
};

class SaveOrientation : public Save, public ::testing::WithParamInterface<OrientationCase> {};

// holdImage stores the rows in reverse for a bottom-up bitmap, so each case describes the same
// picture. The file and the WRITE_ROWS targets must therefore be equal in all of them, and only
// the requested bitmap rows differ.
TEST_P(SaveOrientation, SetsTheRowOrder) {
    const OrientationCase &c = GetParam();
    giveImage(FLT_FORMAT_PGM_ASCII, 8, 2, {{1, 2}, {3, 4}, {5, 6}}, c.orientation);
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    Events rows;
    for (const auto &call : calls) {
        // rfind with position 0 can match only at the start of the text, which makes it a test for
        // the prefix.
        if (call.second.rfind("rows", 0) == 0) rows.push_back(call.second);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(rowsTargets(FLT_OP_WRITE_ROWS), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(testkernel::fileText("out.pnm"), "P2" + kCommentLine + "2 3\n255\n1 2 3 4 5 6 ");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveOrientation, ::testing::ValuesIn(kOrientationCases),
                         CaseName());

// The rows phase still opens and closes, with no rows callback in between and an end target of 0.
// The header must finish with 001, not the 000 of an unfinished file.
TEST_F(Save, HeightZeroWritesTheHeaderAlone) {
    giveImage(FLT_FORMAT_PPM_BINARY, 24, 4, {});
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    EXPECT_EQ(events(), (Events{"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE",
                                "prepare", "WRITE_HEADER", "WRITE_PALETTE", "BEGIN_WRITE_ROWS",
                                "END_WRITE_ROWS", "END_SAVE@file", "release"}));
    EXPECT_EQ(rowsTargets(FLT_OP_END_WRITE_ROWS), (std::vector<int32_t>{0}));
    EXPECT_EQ(testkernel::fileText("out.pnm"), "P6" + kCommentLine + "4 0\n001\n");
    expectNothingHeld();
}

// The name is checked before anything else happens: no operation, no callback and no kernel call
// is made, and the flags in the host's record stay as they were.
TEST_F(Save, NullFileNameDoesNothing) {
    giveGrayImage();
    request.fileName = nullptr;
    request.flags = 0x13;
    EXPECT_EQ(fltSave(&request), FLT_ERR_NO_FILE_NAME);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(testkernel::callCount(), 0u);
    EXPECT_EQ(request.flags, 0x13);
}

// The scratch block is allocated before the line buffer, so it is the first Alloc record. On
// success END_SAVE runs before either block is freed and sees two.
TEST_F(Save, ScratchBlockIsFreedLast) {
    // A codec that asks for scratch memory; PNM asks for none.
    oprecorder::onCall(FLT_OP_SAVE_SCRATCH_SIZE,
                       [](void *context) { *static_cast<int32_t *>(context) = 64; });
    int liveAtEnd = -1;
    oprecorder::onCall(FLT_OP_END_SAVE, [&](void *) { liveAtEnd = testkernel::liveBlocks(); });
    giveGrayImage();
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    const auto allocs = testkernel::callsOf(Call::Alloc);
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].count, 64);
    EXPECT_EQ(liveAtEnd, 2) << "scratch and line buffer";
    expectNothingHeld();
}

// A failed save cleans up in another order than a successful one: release, then the line buffer,
// then END_SAVE, which still finds the scratch block it may need.
TEST_F(Save, ScratchBlockOutlivesTheLineBufferOnAFailedSave) {
    int liveAtEnd = -1;
    oprecorder::onCall(FLT_OP_SAVE_SCRATCH_SIZE,
                       [](void *context) { *static_cast<int32_t *>(context) = 64; });
    oprecorder::onCall(FLT_OP_END_SAVE, [&](void *) { liveAtEnd = testkernel::liveBlocks(); });
    giveGrayImage();
    testkernel::failNth(Call::Open, 1);
    EXPECT_EQ(fltSave(&request), FLT_ERR_FILE_OPEN);
    EXPECT_EQ(liveAtEnd, 1) << "the line buffer is gone, the scratch block not yet";
    expectNothingHeld();
}

// Each step that can fail, failing in turn: the status, what still ran, and nothing left held.
struct FailingStepCase {
    const char *name;
    // Runs after giveGrayImage and changes the request, the host, the kernel or the recorder
    // through the public members of Save.
    std::function<void(Save &)> arrange;
    int32_t status;
    Events events;
    // Open calls made, including one that fails.
    size_t opens;
    // Whether out.pnm exists afterwards; a save that fails after the open leaves its partial file
    // behind.
    bool fileCreated;
};

// The cases follow the order of the save's steps. END_SAVE appears only where BEGIN_SAVE ran, and
// release only where prepare did. A status of 0 is a failure, as FLT_SUCCESS has another value,
// and results of operations and callbacks come back unchanged. Write 1 is the header and write 2
// the first row.
const FailingStepCase kFailingStepCases[] = {
    {.name = "SAVE_SCRATCH_SIZE fails",
     .arrange = [](Save &) { oprecorder::override(FLT_OP_SAVE_SCRATCH_SIZE, 0); },
     .status = 0,
     .events = {"SAVE_SCRATCH_SIZE"},
     .opens = 0,
     .fileCreated = false},
    {.name = "scratch allocation",
     .arrange =
         [](Save &) {
             oprecorder::onCall(FLT_OP_SAVE_SCRATCH_SIZE,
                                [](void *context) { *static_cast<int32_t *>(context) = 16; });
             // The scratch block is the first allocation only because a size was asked for above.
             // In the line buffer case no scratch is wanted, and the same Alloc 1 hits the line
             // buffer.
             testkernel::failNth(Call::Alloc, 1);
         },
     .status = FLT_ERR_NO_MEMORY,
     .events = {"SAVE_SCRATCH_SIZE"},
     .opens = 0,
     .fileCreated = false},
    {.name = "PREPARE_SAVE: unknown format",
     .arrange = [](Save &t) { t.request.format = 101; },
     .status = FLT_ERR_BITS_PER_PIXEL,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "PREPARE_SAVE: depth of another variant",
     .arrange = [](Save &t) { t.request.bitsPerPixel = 24; },
     .status = FLT_ERR_BITS_PER_PIXEL,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "PREPARE_SAVE: impossible bitmap",
     .arrange = [](Save &t) { t.host.bitmap.height = -2; },
     .status = FLT_ERR_BITS_PER_PIXEL,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "PREPARE_SAVE: rows without pixels",
     .arrange = [](Save &t) { t.host.bitmap.width = 0; },
     .status = FLT_ERR_BITS_PER_PIXEL,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "PREPARE_SAVE: palette read",
     .arrange = [](Save &t) { t.host.bitmap.palette = 0; },
     .status = -3,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "line buffer allocation",
     .arrange = [](Save &) { testkernel::failNth(Call::Alloc, 1); },
     .status = FLT_ERR_NO_MEMORY,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "prepare callback",
     .arrange = [](Save &t) { t.host.prepareResult = 0; },
     .status = 0,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "release", "END_SAVE@0"},
     .opens = 0,
     .fileCreated = false},
    {.name = "open",
     .arrange = [](Save &) { testkernel::failNth(Call::Open, 1); },
     .status = FLT_ERR_FILE_OPEN,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = false},
    {.name = "header write",
     .arrange = [](Save &) { testkernel::failNth(Call::Write, 1); },
     .status = FLT_ERR_NO_MEMORY,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "WRITE_HEADER", "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = true},
    {.name = "WRITE_PALETTE before the rows",
     .arrange = [](Save &) { oprecorder::override(FLT_OP_WRITE_PALETTE, -9); },
     .status = -9,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "WRITE_HEADER", "WRITE_PALETTE", "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = true},
    {.name = "rows callback",
     .arrange =
         [](Save &t) {
             // Calls are counted from 0, so the first row is already written when the second
             // callback returns 7.
             t.host.failingRowsCall = 1;
             t.host.rowsResult = 7;
         },
     .status = 7,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "WRITE_HEADER", "WRITE_PALETTE", "BEGIN_WRITE_ROWS", "rows 0", "WRITE_ROWS",
                "rows 1", "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = true},
    {.name = "short write in a row",
     .arrange = [](Save &) { testkernel::failNth(Call::Write, 2, testkernel::Fault::Short); },
     .status = FLT_ERR_FILE_WRITE,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "WRITE_HEADER", "WRITE_PALETTE", "BEGIN_WRITE_ROWS", "rows 0", "WRITE_ROWS",
                "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = true},
    {.name = "WRITE_PALETTE after the rows",
     .arrange =
         [](Save &) {
             oprecorder::override(FLT_OP_PALETTE_FIRST, FLT_SUCCESS);  // leaves paletteFirst 0
             // The same failure as in the case before the rows, now reached only after
             // END_WRITE_ROWS.
             oprecorder::override(FLT_OP_WRITE_PALETTE, -9);
         },
     .status = -9,
     .events = {"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE", "prepare",
                "WRITE_HEADER", "BEGIN_WRITE_ROWS", "rows 0", "WRITE_ROWS", "rows 1", "WRITE_ROWS",
                "END_WRITE_ROWS", "WRITE_PALETTE", "release", "END_SAVE@0"},
     .opens = 1,
     .fileCreated = true},
};

class SaveFailingStep : public Save, public ::testing::WithParamInterface<FailingStepCase> {};

TEST_P(SaveFailingStep, ReleasesWhatWasAcquired) {
    const FailingStepCase &c = GetParam();
    giveGrayImage();
    // Must follow giveGrayImage, which would otherwise overwrite the format, depth, size or
    // palette that a case has spoiled.
    c.arrange(*this);
    const int32_t status = fltSave(&request);
    EXPECT_EQ(status, c.status) << flt::describeStatus(status);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(testkernel::callsOf(Call::Open).size(), c.opens);
    EXPECT_EQ(testkernel::hasFile("out.pnm"), c.fileCreated);
    // Without a prepare callback there is no release, and both counts are still -1.
    if (std::find(c.events.begin(), c.events.end(), "prepare") != c.events.end()) {
        EXPECT_EQ(openFilesAtRelease, 0);
        EXPECT_EQ(liveBlocksAtRelease, 1) << "the line buffer outlives the release";
    }
    expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailingStep, ::testing::ValuesIn(kFailingStepCases),
                         CaseName());

// With PALETTE_FIRST answering 0, WRITE_PALETTE moves from just after the header to just after
// END_WRITE_ROWS. It still runs once, and before END_SAVE, while the file is open.
TEST_F(Save, SuccessPathRunsWritePaletteAfterTheRowsWhenThePaletteComesLast) {
    oprecorder::override(FLT_OP_PALETTE_FIRST, FLT_SUCCESS);
    giveGrayImage();
    ASSERT_EQ(fltSave(&request), FLT_SUCCESS);
    EXPECT_EQ(events(), (Events{"SAVE_SCRATCH_SIZE", "BEGIN_SAVE", "PALETTE_FIRST", "PREPARE_SAVE",
                                "prepare", "WRITE_HEADER", "BEGIN_WRITE_ROWS", "rows 0",
                                "WRITE_ROWS", "rows 1", "WRITE_ROWS", "END_WRITE_ROWS",
                                "WRITE_PALETTE", "END_SAVE@file", "release"}));
    expectNothingHeld();
}

}  // namespace
