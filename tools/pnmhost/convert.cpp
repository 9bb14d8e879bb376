// pnmhost convert: loads a file, brings the bitmap to the target's depth and saves it through
// fltSave, the three save callbacks doing the host's side.
#include <cstring>
#include <limits>
#include <optional>

#include "host/kernel.h"
#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/depth_convert.h"
#include "tools/pnmhost/formats.h"
#include "tools/pnmhost/host_image.h"
#include "tools/pnmhost/input_files.h"
#include "tools/pnmhost/report.h"

namespace pnmhost {

constexpr OptionSpec kConvertOptions[] = {
    {"to", "VARIANT", "the variant to save: P1, P2, P3, P4, P5 or P6 (needed)"},
    {"bottom-up", nullptr, "keep the bitmap bottom-up in memory while saving"},
};

const CommandSpec kConvertCommand = {
    "convert", "[IN [OUT]]",
    "Loads IN, brings the bitmap to the depth the variant needs and saves it as OUT.",
    kConvertOptions,
    "Colour is made gray by luma and bilevel by a threshold; gray and bilevel become colour as\n"
    "their palette says. A colour file is saved with its largest sample as its maxval; 16-bit\n"
    "files are loaded as 8-bit samples. Without IN, or for -, standard input is read; without\n"
    "OUT, or for -, the file goes to standard output once it is saved whole.\n",
};

namespace {

struct ConvertOptions {
    int32_t format = 0;
    bool bottomUp = false;
    std::string in, out;  // as given: "-" is standard input or output
    std::string inOpened, outSaved;  // the names the module opens
};

// Empty on success, else what is wrong with the command line.
std::string checkOptions(const CommandLine &line, ConvertOptions &options) {
    const std::string *variant = line.value("to");
    if (variant == nullptr) return "--to is needed";
    options.format = formatOf(*variant);
    if (options.format == 0) return "no variant '" + *variant + "': P1, P2, P3, P4, P5 or P6";
    options.bottomUp = line.has("bottom-up");
    if (line.operands.size() > 2) return "convert takes IN and OUT";
    options.in = line.operands.empty() ? "-" : line.operands[0];
    options.out = line.operands.size() < 2 ? "-" : line.operands[1];
    return "";
}

const HostImage &imageOf(uintptr_t value) { return *reinterpret_cast<const HostImage *>(value); }

// The rows are converted already; the strip buffer holds stripRows of them.
int32_t prepareStrip(FltBitmap * /*bitmap*/, uintptr_t *convHandle, int32_t bitsPerPixel,
                     int32_t * /*flags*/, uint8_t **stripBuffer, int32_t stripRows,
                     uintptr_t userA, uintptr_t /*userB*/, FltPaletteHandle *palette) {
    const HostImage &image = imageOf(userA);
    if (bitsPerPixel != image.bitsPerPixel) return FLT_ERR_BITS_PER_PIXEL;
    const int64_t size = int64_t{stripRows} * image.rowBytes;
    if (stripRows < 1 || size > std::numeric_limits<uint32_t>::max()) return FLT_ERR_NO_MEMORY;
    *stripBuffer = static_cast<uint8_t *>(kernelAlloc(static_cast<uint32_t>(size)));
    if (*stripBuffer == nullptr) return FLT_ERR_NO_MEMORY;
    *convHandle = userA;
    *palette = image.bitmap.palette;
    return FLT_SUCCESS;
}

// The strip holds image rows from the top down; in a bottom-up bitmap they run backwards from
// bitmapRow. A last strip may ask for more rows than are left.
int32_t fillStrip(FltBitmap * /*bitmap*/, uintptr_t convHandle, uint8_t *stripBuffer,
                  int32_t bitmapRow, int32_t rowCount, int32_t /*flags*/, uintptr_t /*userA*/,
                  uintptr_t /*userB*/, FltPaletteHandle /*palette*/) {
    const HostImage &image = imageOf(convHandle);
    if (bitmapRow < 0 || bitmapRow >= image.bitmap.height) return FLT_ERR_FILE_FORMAT;
    const int64_t step = image.bitmap.orientation == FLT_ORIENTATION_BOTTOM_UP ? -1 : 1;
    const auto rowBytes = static_cast<size_t>(image.rowBytes);
    // Rows of width 0 have no bytes, and an empty image no pixel memory to copy from.
    if (rowBytes == 0) return FLT_SUCCESS;
    for (int32_t i = 0; i < rowCount; ++i) {
        const int64_t row = bitmapRow + step * i;
        if (row < 0 || row >= image.bitmap.height) break;
        std::memcpy(stripBuffer + static_cast<size_t>(i) * rowBytes,
                    image.row(static_cast<int32_t>(row)), rowBytes);
    }
    return FLT_SUCCESS;
}

int32_t releaseStrip(FltBitmap * /*bitmap*/, uintptr_t *convHandle, int32_t * /*flags*/,
                     uint8_t **stripBuffer, FltPaletteHandle * /*palette*/) {
    if (*stripBuffer != nullptr) kernelFree(*stripBuffer);
    *stripBuffer = nullptr;
    *convHandle = 0;
    return FLT_SUCCESS;
}

int32_t saveImage(const Module &module, const std::string &file, int32_t format,
                  HostImage &image) {
    // The host keeps the request on a word boundary, as the module's flags word needs.
    alignas(8) FltSaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = file.c_str();
    request.bitmap = &image.bitmap;
    request.bitsPerPixel = image.bitsPerPixel;
    request.format = format;
    request.userA = reinterpret_cast<uintptr_t>(&image);
    request.prepareCallback = prepareStrip;
    request.releaseCallback = releaseStrip;
    request.rowsCallback = fillStrip;
    return module.save(&request);
}

// The loaded image is gone once its converted copy exists.
int loadAndConvert(const Module &module, const ConvertOptions &options, HostImage &image) {
    HostImage source;
    const int32_t status = loadImage(module, options.inOpened, source);
    if (status != FLT_SUCCESS) {
        reportStatus(shownName(options.in), status);
        return kExitModuleFailure;
    }
    std::string error;
    if (!convertDepth(source, depthOf(options.format), image, error)) {
        reportError(shownName(options.in) + ": " + error);
        return kExitModuleFailure;
    }
    return kExitSuccess;
}

int convert(const Module &module, const ConvertOptions &options) {
    HostImage image;
    if (const int failed = loadAndConvert(module, options, image); failed != kExitSuccess) {
        return failed;
    }
    if (options.bottomUp) storeBottomUp(image);
    const int32_t status = saveImage(module, options.outSaved, options.format, image);
    if (status != FLT_SUCCESS) {
        reportStatus(shownName(options.out, true), status);
        return kExitModuleFailure;
    }
    return kExitSuccess;
}

}  // namespace

int runConvert(const std::string &modulePath, const Arguments &args) {
    int exitCode = kExitSuccess;
    const std::optional<CommandLine> line = readCommandLine(kConvertCommand, args, exitCode);
    if (!line) return exitCode;
    ConvertOptions options;
    if (const std::string wrong = checkOptions(*line, options); !wrong.empty()) {
        return usageError(kConvertCommand.name, wrong);
    }
    return withModule(modulePath, [&options](const Module &module) {
        InputFiles inputs;
        SpoolFile standardOutput;
        std::string error;
        const std::string *opened = inputs.open(options.in, error);
        const bool toStdout = isStandardStream(options.out);
        if (opened == nullptr || (toStdout && !standardOutput.create(error))) {
            reportError(error);
            return kExitModuleFailure;
        }
        options.inOpened = *opened;
        options.outSaved = toStdout ? standardOutput.name() : options.out;
        const int converted = convert(module, options);
        if (converted != kExitSuccess || !toStdout) return converted;
        if (!standardOutput.copyToStandardOutput(error)) {
            reportError(error);
            return kExitModuleFailure;
        }
        return kExitSuccess;
    });
}

}  // namespace pnmhost
