// The module and the stand-in kernel used from several threads at once: describes, loads and saves
// of different files run in parallel, and every result must equal the one a single thread got.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
#include "tests/support/memory_host.h"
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
    std::vector<testhost::Bytes> rows;
};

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

    testhost::LoadHost host;
    host.bitmap.width = info.width;
    host.bitmap.height = info.height;
    host.rowBytes = FLT_ROW_BYTES(info.width, info.bitsPerPixel);
    FltLoadRequest request = testhost::loadRequest(host, path.c_str());
    int32_t status = fltLoad(&request);
    image.bitmap = host.bitmap;
    if (image.bitmap.palette != 0) image.bitmap.colors = kernelPaletteSize(image.bitmap.palette);
    // Each strip's rows in their place; a strip past the image is a fault of the file's.
    const auto rowBytes = static_cast<std::size_t>(host.rowBytes);
    image.rows.assign(static_cast<std::size_t>(info.height), testhost::Bytes(rowBytes, 0));
    for (const testhost::Strip &strip : host.strips) {
        if (strip.firstRow < 0 || strip.firstRow + strip.rowCount > info.height) {
            return FLT_ERR_FILE_FORMAT;
        }
        for (int32_t r = 0; r < strip.rowCount; ++r) {
            const auto from = strip.rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * r);
            std::copy(from, from + static_cast<std::ptrdiff_t>(rowBytes),
                      image.rows[static_cast<std::size_t>(strip.firstRow + r)].begin());
        }
    }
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
    for (const testhost::Bytes &row : image.rows) {
        text.write(reinterpret_cast<const char *>(row.data()),
                   static_cast<std::streamsize>(row.size()));
    }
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
        testhost::SaveHost host;
        host.bitmap = image.bitmap;
        host.rows = image.rows;
        host.conversionPalette = image.bitmap.palette;
        FltSaveRequest request = testhost::saveRequest(host, outPath.c_str(), format, bitsPerPixel);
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
