// A stand-in for the filter module that describes every file as the same 8 by 4 gray image and
// loads it in strips that break one rule of the load each, chosen by the word that the file
// holds: a host must refuse every such strip before it reads it. "honest" keeps every rule.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "host/kernel.h"

namespace {

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 4;
constexpr int32_t kRowBytes = FLT_ROW_BYTES(kWidth, 8);
constexpr int32_t kFirst = FLT_STRIP_ALWAYS | FLT_STRIP_FIRST;
constexpr int32_t kMiddle = FLT_STRIP_ALWAYS;
constexpr int32_t kLast = FLT_STRIP_ALWAYS | FLT_STRIP_LAST;
constexpr int32_t kOnly = kFirst | FLT_STRIP_LAST;

// One call of the row callback. A block of 0 bytes is no block of the kernel's.
struct FakeStrip {
    int32_t blockBytes;
    int32_t firstRow;
    int32_t rowCount;
    int32_t flags;
};

struct Mode {
    const char *word;
    std::vector<FakeStrip> strips;
};

// Every block holds the rows its strip claims, so a host that skipped its check would read no
// byte past one.
const Mode kModes[] = {
    {"honest",
     {{kRowBytes, 0, 1, kFirst},
      {kRowBytes, 1, 1, kMiddle},
      {kRowBytes, 2, 1, kMiddle},
      {kRowBytes, 3, 1, kLast}}},
    {"one-strip", {{4 * kRowBytes, 0, 4, kOnly}}},
    {"block-grows",
     {{kRowBytes, 0, 1, kFirst},
      {2 * kRowBytes, 1, 1, kMiddle},
      {2 * kRowBytes, 2, 1, kMiddle},
      {2 * kRowBytes, 3, 1, kLast}}},
    {"block-shrinks",
     {{2 * kRowBytes, 0, 2, kFirst}, {kRowBytes, 2, 1, kMiddle}, {kRowBytes, 3, 1, kLast}}},
    {"block-of-part-rows",
     {{kRowBytes + 4, 0, 1, kFirst},
      {kRowBytes + 4, 1, 1, kMiddle},
      {kRowBytes + 4, 2, 1, kMiddle},
      {kRowBytes + 4, 3, 1, kLast}}},
    {"short-strip-between",
     {{2 * kRowBytes, 0, 1, kFirst}, {2 * kRowBytes, 1, 2, kMiddle}, {2 * kRowBytes, 3, 1, kLast}}},
    {"no-first-flag", {{2 * kRowBytes, 0, 2, kMiddle}, {2 * kRowBytes, 2, 2, kLast}}},
    {"first-flag-again", {{2 * kRowBytes, 0, 2, kFirst}, {2 * kRowBytes, 2, 2, kFirst | kLast}}},
    {"last-flag-early", {{2 * kRowBytes, 0, 2, kOnly}, {2 * kRowBytes, 2, 2, kLast}}},
    {"no-last-flag", {{2 * kRowBytes, 0, 2, kFirst}, {2 * kRowBytes, 2, 2, kMiddle}}},
    {"rows-out-of-order",
     {{kRowBytes, 0, 1, kFirst},
      {kRowBytes, 2, 1, kMiddle},
      {kRowBytes, 1, 1, kMiddle},
      {kRowBytes, 3, 1, kLast}}},
    {"row-again",
     {{2 * kRowBytes, 0, 2, kFirst}, {2 * kRowBytes, 1, 2, kMiddle}, {2 * kRowBytes, 3, 1, kLast}}},
    {"rows-past-the-end",
     {{2 * kRowBytes, 0, 2, kFirst}, {2 * kRowBytes, 2, 2, kMiddle}, {2 * kRowBytes, 4, 2, kLast}}},
    {"no-rows", {{kRowBytes, 0, 0, kFirst}, {4 * kRowBytes, 0, 4, kOnly}}},
    {"not-a-kernel-block", {{0, 0, 4, kOnly}}},
    {"ends-early", {{2 * kRowBytes, 0, 2, kFirst}}},
};

// The word the file holds, up to its first line end.
std::string readWord(int32_t file) {
    char bytes[64] = {};
    kernelSeekFile(file, 0, KERNEL_SEEK_START);
    const int32_t got = kernelReadFile(file, bytes, sizeof bytes - 1);
    const std::string text(bytes, got > 0 ? static_cast<size_t>(got) : 0);
    return text.substr(0, text.find_first_of("\r\n"));
}

const Mode *modeOf(const std::string &word) {
    for (const Mode &mode : kModes) {
        if (word == mode.word) return &mode;
    }
    return nullptr;
}

const Mode *modeOfFile(const char *name) {
    const int32_t file = kernelOpenFile(name, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    if (file < 0) return nullptr;
    const Mode *mode = modeOf(readWord(file));
    kernelCloseFile(file);
    return mode;
}

// Row r holds the byte r * 16 + x at column x.
void fillRows(uint8_t *block, int32_t bytes, int32_t firstRow) {
    for (int32_t i = 0; i < bytes; ++i) {
        block[i] = static_cast<uint8_t>((firstRow + i / kRowBytes) * 16 + i % kRowBytes);
    }
}

int32_t handOver(const FltLoadRequest &request, const FakeStrip &strip) {
    static uint8_t notABlock[4 * kRowBytes];
    uint8_t *block = notABlock;
    if (strip.blockBytes > 0) {
        block = static_cast<uint8_t *>(kernelAlloc(static_cast<uint32_t>(strip.blockBytes)));
        if (block == nullptr) return FLT_ERR_NO_MEMORY;
    }
    const int32_t bytes = strip.blockBytes > 0 ? strip.blockBytes : int32_t{sizeof notABlock};
    fillRows(block, bytes, strip.firstRow);
    const int32_t status =
        request.rowCallback(request.hostContext, request.bitmap, block, strip.flags, strip.firstRow,
                            strip.rowCount, request.userData);
    if (block != notABlock) kernelFree(block);
    return status;
}

}  // namespace

extern "C" FLT_API int32_t FLT_CALL fltInfo(FltInfoRequest *request) {
    if (modeOf(readWord(request->fileHandle)) == nullptr) return FLT_ERR_FILE_FORMAT;
    FltFileInfo &info = *request->fileInfo;
    info.format = FLT_FORMAT_PGM_BINARY;
    info.width = kWidth;
    info.height = kHeight;
    info.bitsPerPixel = 8;
    info.imageSize = kRowBytes * kHeight;
    info.orientation = 0;
    info.colorOrder = 0;
    info.pageNumber = 1;
    info.totalPages = 1;
    request->pageNumber = 1;
    return FLT_SUCCESS;
}

extern "C" FLT_API int32_t FLT_CALL fltLoad(FltLoadRequest *request) {
    const Mode *mode = modeOfFile(request->fileName);
    if (mode == nullptr) return FLT_ERR_FILE_FORMAT;
    request->bitmap->palette = 0;
    for (const FakeStrip &strip : mode->strips) {
        const int32_t status = handOver(*request, strip);
        if (status != FLT_SUCCESS) return status;
    }
    return FLT_SUCCESS;
}

// Only loads are faked.
extern "C" FLT_API int32_t FLT_CALL fltSave(FltSaveRequest * /*request*/) {
    return FLT_ERR_FILE_OPEN;
}
