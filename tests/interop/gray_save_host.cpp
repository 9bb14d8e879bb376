// A host whose gray bitmaps do not match their palettes: it saves, through fltSave and the
// stand-in kernel, bitmaps without a palette, with a palette darker than their samples and with
// a full gray ramp, in P2 and P5. For each file it prints one line: the file name, the maxval the
// file must carry, the width, the height, then the samples row by row.
// Usage: gray_save_host OUT_DIR
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "host/kernel.h"

namespace {

struct Picture {
    const char *name;
    int32_t paletteEntries;  // a gray ramp of this many entries; 0: a palette of no entries
    int32_t width, height;
    std::vector<uint8_t> samples;
};

struct Host {
    const Picture *picture;
    std::vector<uint8_t> strip;
};

int32_t prepare(FltBitmap *, uintptr_t *, int32_t, int32_t *, uint8_t **stripBuffer, int32_t,
                uintptr_t userA, uintptr_t, FltPaletteHandle *) {
    auto *host = reinterpret_cast<Host *>(userA);
    host->strip.assign(static_cast<size_t>((host->picture->width + 3) / 4 * 4), 0);
    *stripBuffer = host->strip.data();
    return FLT_SUCCESS;
}

int32_t deliver(FltBitmap *, uintptr_t, uint8_t *strip, int32_t row, int32_t, int32_t,
                uintptr_t userA, uintptr_t, FltPaletteHandle) {
    const Picture &picture = *reinterpret_cast<Host *>(userA)->picture;
    std::memcpy(strip, picture.samples.data() + row * picture.width,
                static_cast<size_t>(picture.width));
    return FLT_SUCCESS;
}

int32_t release(FltBitmap *, uintptr_t *, int32_t *, uint8_t **, FltPaletteHandle *) {
    return FLT_SUCCESS;
}

int32_t save(const Picture &picture, int32_t format, const std::string &path) {
    std::vector<KernelColor> ramp;
    for (int32_t i = 0; i < picture.paletteEntries; ++i) {
        const auto level = static_cast<uint8_t>(i);
        ramp.push_back({level, level, level, 0});
    }
    FltBitmap bitmap{};
    bitmap.width = picture.width;
    bitmap.height = picture.height;
    bitmap.colors = picture.paletteEntries;
    bitmap.palette = kernelCreatePalette(ramp.data(), picture.paletteEntries);
    Host host{&picture, {}};
    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = 8;
    request.format = format;
    request.userA = reinterpret_cast<uintptr_t>(&host);
    request.prepareCallback = prepare;
    request.rowsCallback = deliver;
    request.releaseCallback = release;
    const int32_t status = fltSave(&request);
    kernelReleasePalette(bitmap.palette);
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
