// A host whose gray bitmaps do not match their palettes: it saves, through fltSave and the
// stand-in kernel, bitmaps without a palette, with a palette darker than their samples and with
// a full gray ramp, in P2 and P5. For each file it prints one line: the file name, the maxval the
// file must carry, the width, the height, then the samples row by row.
// Usage: gray_save_host OUT_DIR
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tests/support/memory_host.h"

namespace {

struct Picture {
    const char *name;
    int32_t paletteEntries;  // a gray ramp of this many entries; 0: a palette of no entries
    int32_t width, height;
    std::vector<uint8_t> samples;
};

int32_t save(const Picture &picture, int32_t format, const std::string &path) {
    std::vector<KernelColor> ramp;
    for (int32_t i = 0; i < picture.paletteEntries; ++i) {
        const auto level = static_cast<uint8_t>(i);
        ramp.push_back({level, level, level, 0});
    }
    testhost::SaveHost host;
    std::vector<testhost::Bytes> rows;
    for (int32_t row = 0; row < picture.height; ++row) {
        const auto first = picture.samples.begin() + row * picture.width;
        rows.emplace_back(first, first + picture.width);
    }
    host.holdImage(picture.width, 8, std::move(rows));
    host.bitmap.colors = picture.paletteEntries;
    host.bitmap.palette = kernelCreatePalette(ramp.data(), picture.paletteEntries);
    FltSaveRequest request = testhost::saveRequest(host, path.c_str(), format, 8);
    const int32_t status = fltSave(&request);
    kernelReleasePalette(host.bitmap.palette);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gray_save_host OUT_DIR\n");
        return 2;
    }
    const Picture pictures[] = {
        {"no-palette", 0, 3, 2, {0, 128, 255, 7, 200, 1}},
        {"dark-palette", 16, 4, 1, {0, 15, 16, 99}},
        {"full-ramp", 256, 2, 2, {3, 90, 0, 14}},
    };
    const struct {
        const char *suffix;
        int32_t format;
    } variants[] = {{"-plain.pgm", FLT_FORMAT_PGM_ASCII}, {".pgm", FLT_FORMAT_PGM_BINARY}};
    for (const Picture &picture : pictures) {
        const int32_t paletteMax = picture.paletteEntries - 1;
        const int32_t sampleMax = *std::max_element(picture.samples.begin(), picture.samples.end());
        const int32_t maxValue = std::max({paletteMax, sampleMax, 1});
        for (const auto &variant : variants) {
            const std::string name = std::string(picture.name) + variant.suffix;
            const int32_t status = save(picture, variant.format, std::string(argv[1]) + "/" + name);
            if (status != FLT_SUCCESS) {
                std::fprintf(stderr, "gray_save_host: %s: status %d\n", name.c_str(), status);
                return 1;
            }
            std::printf("%s %d %d %d", name.c_str(), maxValue, picture.width, picture.height);
            for (uint8_t sample : picture.samples) std::printf(" %u", sample);
            std::printf("\n");
        }
    }
    return 0;
}
