// The module and the stand-in kernel used from several threads at once: describes, loads and saves
// of different files run in parallel, and every result must equal the one a single thread got.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 3;

std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bitmap held by the test, in the module's memory layout, top-down.
struct Image {
    FltBitmap bitmap{};
    int32_t rowBytes = 0;
    std::vector<uint8_t> pixels;
};

int32_t storeStrip(uintptr_t hostContext, FltBitmap *bitmap, uint8_t *strip, int32_t /*flags*/,
                   int32_t firstRow, int32_t rowCount, uintptr_t /*userData*/) {
    auto *image = reinterpret_cast<Image *>(hostContext);
    if (firstRow + rowCount > bitmap->height) return FLT_ERR_FILE_FORMAT;
    const std::size_t bytes = static_cast<std::size_t>(image->rowBytes) * rowCount;
    std::memcpy(image->pixels.data() + static_cast<std::size_t>(image->rowBytes) * firstRow, strip,
                bytes);
    return FLT_SUCCESS;
}

int32_t prepareRows(FltBitmap *bitmap, uintptr_t *convHandle, int32_t /*bitsPerPixel*/,
                    int32_t * /*flags*/, uint8_t **stripBuffer, int32_t stripRows, uintptr_t userA,
                    uintptr_t /*userB*/, FltPaletteHandle *palette) {
    auto *image = reinterpret_cast<Image *>(userA);
    *convHandle = userA;
    *stripBuffer = new uint8_t[static_cast<std::size_t>(image->rowBytes) * stripRows];
    *palette = bitmap->palette;
    return FLT_SUCCESS;
}

int32_t fillRows(FltBitmap * /*bitmap*/, uintptr_t convHandle, uint8_t *stripBuffer,
                 int32_t bitmapRow, int32_t rowCount, int32_t /*flags*/, uintptr_t /*userA*/,
                 uintptr_t /*userB*/, FltPaletteHandle /*palette*/) {
    const auto *image = reinterpret_cast<const Image *>(convHandle);
    const std::size_t rowBytes = static_cast<std::size_t>(image->rowBytes);
    std::memcpy(stripBuffer, image->pixels.data() + rowBytes * bitmapRow, rowBytes * rowCount);
    return FLT_SUCCESS;
}

int32_t releaseRows(FltBitmap * /*bitmap*/, uintptr_t * /*convHandle*/, int32_t * /*flags*/,
                    uint8_t **stripBuffer, FltPaletteHandle * /*palette*/) {
    delete[] * stripBuffer;
    *stripBuffer = nullptr;
    return FLT_SUCCESS;
}

// fltInfo on a file that the host opens and closes around the call.
int32_t describeFile(const std::string &path, FltInfoRequest &request, FltFileInfo &info) {
    request.fileHandle =
        kernelOpenFile(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    request.fileInfo = &info;
    const int32_t status = fltInfo(&request);
    kernelCloseFile(request.fileHandle);
    return status;
}

// Everything a describe reports, as text that two runs can compare.
std::string describe(const std::string &path) {
    FltFileInfo info{};
    FltInfoRequest request{};
    const int32_t status = describeFile(path, request, info);
    std::ostringstream text;
    text << status << " " << info.format << " " << info.width << "x" << info.height << " "
         << info.bitsPerPixel << " " << info.imageSize << " " << request.pageNumber;
    return text.str();
}

// Loads through fltLoad, sized from fltInfo as a host does; the palette passes to image.bitmap.
int32_t load(const std::string &path, Image &image) {
    FltFileInfo info{};
    FltInfoRequest describeRequest{};
    const int32_t described = describeFile(path, describeRequest, info);
    if (described != FLT_SUCCESS) return described;

    image.bitmap.width = info.width;
    image.bitmap.height = info.height;
    image.rowBytes = FLT_ROW_BYTES(info.width, info.bitsPerPixel);
    image.pixels.assign(static_cast<std::size_t>(info.imageSize), 0);
    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &image.bitmap;
    request.rowCallback = storeStrip;
    request.hostContext = reinterpret_cast<uintptr_t>(&image);
    const int32_t status = fltLoad(&request);
    if (image.bitmap.palette != 0) image.bitmap.colors = kernelPaletteSize(image.bitmap.palette);
    return status;
}

std::string paletteText(const FltBitmap &bitmap) {
    if (bitmap.palette == 0) return "none";
    std::vector<KernelColor> entries(static_cast<std::size_t>(bitmap.colors));
    const int32_t copied = kernelReadPalette(bitmap.palette, 0, bitmap.colors, entries.data());
    std::ostringstream text;
    text << copied << ":";
    for (const KernelColor &entry : entries) {
        text << +entry.red << "," << +entry.green << "," << +entry.blue << ";";
    }
    return text.str();
}

// A load's status, the bitmap's fields and palette, and every pixel byte.
std::string loadResult(const std::string &path) {
    Image image;
    const int32_t status = load(path, image);
    std::ostringstream text;
    text << status << " " << image.bitmap.orientation << " " << image.bitmap.colorOrder << " "
         << paletteText(image.bitmap) << " ";
    text.write(reinterpret_cast<const char *>(image.pixels.data()),
               static_cast<std::streamsize>(image.pixels.size()));
    if (image.bitmap.palette != 0) kernelReleasePalette(image.bitmap.palette);
    return text.str();
}

// Loads a file and saves it again in format; the save's status and the bytes of the new file.
std::string saveResult(const std::string &path, int32_t format, int32_t bitsPerPixel,
                       const std::string &outPath) {
    Image image;
    const int32_t loaded = load(path, image);
    std::ostringstream text;
    text << loaded << " ";
    if (loaded == FLT_SUCCESS) {
        FltSaveRequest request{};
        request.fileName = outPath.c_str();
        request.bitmap = &image.bitmap;
        request.bitsPerPixel = bitsPerPixel;
        request.format = format;
        request.userA = reinterpret_cast<uintptr_t>(&image);
        request.prepareCallback = prepareRows;
        request.rowsCallback = fillRows;
        request.releaseCallback = releaseRows;
        text << fltSave(&request) << " " << readWholeFile(outPath);
        fs::remove(outPath);
    }
    if (image.bitmap.palette != 0) kernelReleasePalette(image.bitmap.palette);
    return text.str();
}

enum class Call {
    describe,
    load,
    save
};

struct Job {
    Call call;
    const char *sample;
    int32_t format;        // saves only
    int32_t bitsPerPixel;  // saves only
};

// Every variant is read, written or both, and one job fails on purpose.
constexpr Job kJobs[] = {
    {Call::describe, "pattern.ppm", 0, 0},
    {Call::describe, "gradient-plain.pgm", 0, 0},
    {Call::describe, "missing.pgm", 0, 0},
    {Call::load, "dither.pbm", 0, 0},
    {Call::load, "dither-plain.pbm", 0, 0},
    {Call::load, "gradient.pgm", 0, 0},
    {Call::load, "pattern-plain.ppm", 0, 0},
    {Call::load, "pattern-16bit.ppm", 0, 0},
    {Call::save, "dither.pbm", FLT_FORMAT_PBM_ASCII, 1},
    {Call::save, "dither-plain.pbm", FLT_FORMAT_PBM_BINARY, 1},
    {Call::save, "gradient.pgm", FLT_FORMAT_PGM_ASCII, 8},
    {Call::save, "gradient-plain.pgm", FLT_FORMAT_PGM_BINARY, 8},
    {Call::save, "pattern.ppm", FLT_FORMAT_PPM_ASCII, 24},
    {Call::save, "pattern-16bit.ppm", FLT_FORMAT_PPM_BINARY, 24},
};
constexpr std::size_t kJobCount = std::size(kJobs);

// outName keeps parallel saves on files of their own.
std::string run(const Job &job, const std::string &outName) {
    const std::string path = std::string(PNMFILTER_SAMPLES_DIR) + "/" + job.sample;
    switch (job.call) {
    case Call::describe: return describe(path);
    case Call::load: return loadResult(path);
    default: return saveResult(path, job.format, job.bitsPerPixel, outName);
    }
}

TEST(Threads, ParallelCallsGiveTheSingleThreadedResults) {
    const TempDir dir("threads_test");
    std::vector<std::string> expected;
    for (std::size_t j = 0; j < kJobCount; ++j) {
        expected.push_back(run(kJobs[j], (dir.path() / "single.pnm").string()));
    }
    // The table's failing describe (no file behind the handle), and a save that wrote its file.
    ASSERT_EQ(expected[2].rfind("-7 ", 0), 0u) << expected[2];
    ASSERT_EQ(expected[8].rfind("1 1 P1\n", 0), 0u) << expected[8];

    // Each thread starts at a different job, so different calls overlap in every round.
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string out = (dir.path() / std::to_string(t)).string();
            for (std::size_t step = 0; step < kRounds * kJobCount; ++step) {
                const std::size_t j = (step + static_cast<std::size_t>(t) * 5) % kJobCount;
                got[t].push_back(run(kJobs[j], out));
            }
        });
    }
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), kRounds * kJobCount);
        for (std::size_t step = 0; step < got[t].size(); ++step) {
            const std::size_t j = (step + static_cast<std::size_t>(t) * 5) % kJobCount;
            EXPECT_EQ(got[t][step], expected[j]) << "thread " << t << ", " << kJobs[j].sample;
        }
    }
}

}  // namespace
