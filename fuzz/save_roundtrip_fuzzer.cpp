// fltSave of a small bitmap in any variant, then fltLoad of the file it wrote. The loaded samples
// must be the saved ones: bilevel pixels, and gray and colour samples, whose header carries the
// largest of the samples and, for gray, of the bitmap's palette.
//
// Input: variant, width, height, flags (bit 0: bottom-up, bit 1: one more palette entry), palette
// entries, then the palette's colour bytes and the bitmap's rows, fill bytes included. Missing
// bytes are zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "filter/codec_state.h"
#include "filter/row_size.h"
#include "fuzz/load_host.h"
#include "tests/support/memory_host.h"
#include "tests/support/op_recorder.h"
#include "tests/support/test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFile = "saved.pnm";

struct Variant {
    int32_t format;
    int32_t depth;
    char digit;
};
constexpr Variant kVariants[] = {
    {FLT_FORMAT_PBM_ASCII, 1, '1'},  {FLT_FORMAT_PBM_BINARY, 1, '4'},
    {FLT_FORMAT_PGM_ASCII, 8, '2'},  {FLT_FORMAT_PGM_BINARY, 8, '5'},
    {FLT_FORMAT_PPM_ASCII, 24, '3'}, {FLT_FORMAT_PPM_BINARY, 24, '6'},
};

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The host's side of a save: a bitmap in memory, handed out through the shared host's callbacks.
struct Host {
    Variant variant{};
    testhost::SaveHost saver;
    FltBitmap &bitmap = saver.bitmap;
    int openFilesAtRelease = -1;

    Host() = default;
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Image row r, counted from the top as in the file.
    const Bytes &imageRow(int32_t r) const {
        return saver.rows[static_cast<size_t>(saver.bitmapRowOf(r))];
    }
};

// Each callback got the bitmap and what the prepare callback handed out, once each.
void checkCallbacks(const Host &h) {
    const testhost::SaveHost &saver = h.saver;
    FUZZ_CHECK(saver.prepares.size() == 1 && saver.releases.size() == 1);
    FUZZ_CHECK(testhost::strayReleases() == 0);
    const testhost::PrepareCall &prepare = saver.prepares[0];
    FUZZ_CHECK(prepare.bitmap == &h.bitmap);
    FUZZ_CHECK(prepare.bitsPerPixel == h.variant.depth && prepare.stripRows == 1);
    for (const testhost::RowsCall &rows : saver.rowsCalls) {
        FUZZ_CHECK(rows.bitmap == &h.bitmap && rows.convHandle == saver.convHandle());
        FUZZ_CHECK(rows.rowCount == 1 && rows.stripBuffer == saver.rowsCalls[0].stripBuffer);
        FUZZ_CHECK(rows.bitmapRow >= 0 && rows.bitmapRow < h.bitmap.height);
    }
    FUZZ_CHECK(saver.releases[0].bitmap == &h.bitmap);
    FUZZ_CHECK(h.openFilesAtRelease == 0);  // the file is closed before the conversion ends
}

// The largest sample of the image, not of the fill after each row, and for gray of the colour
// bytes of the palette entries. The header writer puts 1 for 0, which standard readers refuse.
int32_t headerMaxValue(const Host &h, const std::vector<KernelColor> &entries) {
    int32_t most = 0;
    const int32_t samples = h.variant.depth / 8 * h.bitmap.width;
    for (const Bytes &row : h.saver.rows) {
        for (int32_t s = 0; s < samples; ++s) most = std::max<int32_t>(most, row[s]);
    }
    for (const KernelColor &e : entries) most = std::max<int32_t>({most, e.red, e.green, e.blue});
    return std::max(most, 1);
}

void makeHost(Input &input, std::vector<KernelColor> &palette, Host &h) {
    h.variant = kVariants[input.next() % 6];
    const int32_t width = input.next() % 41;
    const int32_t height = input.next() % 17;
    const uint8_t flags = input.next();
    const int32_t orientation =
        (flags & 1) != 0 ? FLT_ORIENTATION_BOTTOM_UP : FLT_ORIENTATION_TOP_DOWN;
    const int32_t entries = input.next() + ((flags & 2) != 0 ? 1 : 0);
    if (h.variant.depth == 8) {
        for (int32_t i = 0; i < entries; ++i) {
            palette.push_back({input.next(), input.next(), input.next(), input.next()});
        }
        h.bitmap.palette = testkernel::makePalette(palette);
        h.bitmap.colors = entries;
    }
    // The rows in bitmap order, fill bytes included.
    const auto rowBytes = static_cast<size_t>(flt::memLineSize(width, h.variant.depth));
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(rowBytes));
    for (Bytes &row : rows) {
        for (uint8_t &byte : row) byte = input.next();
    }
    if (orientation == FLT_ORIENTATION_BOTTOM_UP) std::reverse(rows.begin(), rows.end());
    h.saver.holdImage(width, h.variant.depth, std::move(rows), orientation);
    h.saver.onCall = [&h](testhost::Callback callback) {
        if (callback == testhost::Callback::Release) h.openFilesAtRelease = testkernel::openFiles();
    };
}

void checkHeader(const Host &h, int32_t maxValue) {
    const std::string text = testkernel::fileText(kFile);
    std::string expected = std::string("P") + h.variant.digit + "\n";
    FUZZ_CHECK(text.compare(0, expected.size(), expected) == 0);
    const size_t comment = text.find('\n', expected.size());
    FUZZ_CHECK(text[expected.size()] == '#' && comment != std::string::npos);
    std::string numbers =
        std::to_string(h.bitmap.width) + " " + std::to_string(h.bitmap.height) + "\n";
    if (h.variant.depth != 1) {
        char field[8];
        std::snprintf(field, sizeof field, "%03d\n", maxValue);
        numbers += field;
    }
    FUZZ_CHECK(text.compare(comment + 1, numbers.size(), numbers) == 0);
}

bool bitAt(const Bytes &row, int32_t pixel) { return (row[pixel / 8] >> (7 - pixel % 8) & 1) != 0; }

void checkSamples(const Host &h, const fuzzhost::Decoded &loaded) {
    const int32_t width = h.bitmap.width;
    for (int32_t r = 0; r < h.bitmap.height; ++r) {
        const Bytes &saved = h.imageRow(r);
        const Bytes &got = loaded.rows[static_cast<size_t>(r)];
        FUZZ_CHECK(got.size() == saved.size());
        for (int32_t p = 0; p < width; ++p) {
            if (h.variant.depth == 1) {
                FUZZ_CHECK(bitAt(got, p) == bitAt(saved, p));
            } else {
                const int32_t samples = h.variant.depth / 8;
                for (int32_t s = samples * p; s < samples * (p + 1); ++s) {
                    FUZZ_CHECK(got[s] == saved[s]);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::useSimdLevelFor(size);
    testkernel::reset();
    oprecorder::reset();
    Input input(data, size);
    std::vector<KernelColor> palette;
    Host h;
    makeHost(input, palette, h);

    // The host keeps its packed request aligned, as the module relies on for the flags word.
    alignas(8) FltSaveRequest request =
        testhost::saveRequest(h.saver, kFile.c_str(), h.variant.format, h.variant.depth);
    const int32_t status = fltSave(&request);
    if (h.bitmap.width == 0 && h.bitmap.height > 0) {
        // Rows without pixels: refused before any callback, block or file.
        FUZZ_CHECK(status == FLT_ERR_BITS_PER_PIXEL && h.saver.prepares.empty());
        FUZZ_CHECK(h.saver.releases.empty() && testhost::strayReleases() == 0);
        FUZZ_CHECK(testkernel::callsOf(testkernel::Call::Alloc).empty());
        FUZZ_CHECK(!testkernel::hasFile(kFile));
        kernelReleasePalette(h.bitmap.palette);
        testkernel::reset();
        return 0;
    }
    FUZZ_CHECK(status == FLT_SUCCESS);
    checkCallbacks(h);
    FUZZ_CHECK(testkernel::liveBlocks() == 0 && testkernel::openFiles() == 0);
    const std::vector<int32_t> codes = oprecorder::opCodes();
    FUZZ_CHECK(std::count(codes.begin(), codes.end(), FLT_OP_END_SAVE) == 1);
    FUZZ_CHECK(oprecorder::ops().back().op == FLT_OP_END_SAVE &&
               oprecorder::ops().back().file != 0);
    FUZZ_CHECK(h.saver.rowsCalls.size() == static_cast<size_t>(h.bitmap.height));
    for (int32_t r = 0; r < h.bitmap.height; ++r) {
        FUZZ_CHECK(h.saver.rowsCalls[static_cast<size_t>(r)].bitmapRow == h.saver.bitmapRowOf(r));
    }

    const int32_t maxValue = h.variant.depth == 1 ? 0 : headerMaxValue(h, palette);
    checkHeader(h, maxValue);

    const fuzzhost::Decoded loaded = fuzzhost::describeAndLoad(kFile);
    FUZZ_CHECK(loaded.infoStatus == FLT_SUCCESS && loaded.status == FLT_SUCCESS);
    FUZZ_CHECK(loaded.info.format == h.variant.format);
    FUZZ_CHECK(loaded.info.width == h.bitmap.width && loaded.info.height == h.bitmap.height);
    if (h.variant.depth == 8)
        FUZZ_CHECK(loaded.palette.size() == static_cast<size_t>(maxValue) + 1);
    checkSamples(h, loaded);
    kernelReleasePalette(h.bitmap.palette);
    testkernel::reset();
    return 0;
}
