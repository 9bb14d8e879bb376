// pnmhost decode: loads a file through fltLoad and prints the size and SHA-256 of its samples;
// --raw writes the samples, --discard only touches each strip.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/formats.h"
#include "tools/pnmhost/host_image.h"
#include "tools/pnmhost/report.h"
#include "tools/pnmhost/sha256.h"

namespace pnmhost {
namespace {

struct DecodeOptions {
    std::string file;
    std::string rawPath;  // empty: no raw output
    bool discard = false;
};

// The loop stops at the first bad argument. The two checks after it need the whole command line;
// when both apply, the message about --raw and --discard replaces the one about the file.
std::optional<DecodeOptions> parseOptions(const Arguments &args, std::string &error) {
    DecodeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--raw") {
            if (i + 1 == args.size()) {
                error = "decode: --raw needs a file";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, so "--raw --discard" names a raw
            // file called "--discard".
            options.rawPath = args[++i];
        } else if (arg == "--discard") {
            options.discard = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "decode: unknown option " + arg;
            return std::nullopt;
        } else if (!options.file.empty()) {
            error = "decode takes one file";
            return std::nullopt;
        } else {
            // A lone "-" comes here too and is passed on as a plain name. An empty argument leaves
            // file empty and ends in "decode needs a file".
            options.file = arg;
        }
    }
    if (options.file.empty()) error = "decode needs a file";
    if (options.discard && !options.rawPath.empty()) {
        error = "decode: --raw and --discard exclude each other";
    }
    if (!error.empty()) return std::nullopt;
    return options;
}

// One row in memory as plain samples: a byte a pixel for bilevel (the palette index, 1 white) and
// grayscale, R, G, B for colour; no padding.
class RawRows {
public:
    RawRows(int32_t width, int32_t bitsPerPixel)
        : width_(static_cast<size_t>(width)), bitsPerPixel_(bitsPerPixel),
          samples_(bitsPerPixel == 1 ? width_ : width_ * static_cast<size_t>(bitsPerPixel / 8)) {}

    // The result is the object's own buffer, overwritten by the next call, so a caller has to use
    // up one row before it converts another.
    const std::vector<uint8_t> &convert(const uint8_t *row) {
        if (bitsPerPixel_ == 1) {
            // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 and shifts it
            // right by 5.
            for (size_t x = 0; x < width_; ++x) samples_[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (!samples_.empty()) {
            // Copies only as many bytes as there are samples, which leaves out the padding at the
            // end of the row. A row of width 0 has no buffer to copy to.
            std::memcpy(samples_.data(), row, samples_.size());
        }
        return samples_;
    }

private:
    // Has to stay declared before samples_, whose initializer reads it; members are built in the
    // order of declaration.
    size_t width_;
    int32_t bitsPerPixel_;
    std::vector<uint8_t> samples_;
};

// unique_ptr does not call this for a null pointer, so a failed fopen needs no care here.
struct Closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, Closer>;

// Hands every row of every strip to takeRow, in image order; false from takeRow ends the load.
StripSink rowByRow(int32_t rowBytes, std::function<bool(const uint8_t *row)> takeRow) {
    return [rowBytes, takeRow = std::move(takeRow)](const uint8_t *strip, int32_t /*firstRow*/,
                                                    int32_t rowCount) {
        for (int32_t r = 0; r < rowCount; ++r) {
            // Both factors are widened before the product, so a large strip cannot overflow 32
            // bits.
            if (!takeRow(strip + static_cast<size_t>(r) * static_cast<size_t>(rowBytes))) return 0;
        }
        return FLT_SUCCESS;
    };
}

struct Decoded {
    int32_t status = FLT_SUCCESS;
    int64_t sampleBytes = 0;
    std::string hostError;  // a failure of pnmhost itself, not of the module
};

// The image held in memory, as a host keeps it, then taken row by row from the top.
Decoded decodeHeld(const Module &module, const std::string &file, Sha256 &digest) {
    Decoded result;
    HostImage image;
    result.status = loadImage(module, file, image);
    if (result.status != FLT_SUCCESS) return result;
    RawRows raw(image.bitmap.width, image.bitsPerPixel);
    for (int32_t r = 0; r < image.bitmap.height; ++r) {
        // bitmapRowOf turns image row r into its place in the bitmap, so a bottom-up image is
        // digested in the same order as the rows that decodeToRaw takes.
        const std::vector<uint8_t> &samples = raw.convert(image.row(image.bitmapRowOf(r)));
        digest.add(samples);
        result.sampleBytes += static_cast<int64_t>(samples.size());
    }
    return result;
}

// Rows go out to the raw file as they arrive; no image is held.
Decoded decodeToRaw(const Module &module, const std::string &file, const FltFileInfo &info,
                    const std::string &rawPath, Sha256 &digest) {
    Decoded result;
    // Opening for writing empties an existing file before the load begins, so its old content is
    // lost even if the load then fails.
    const OutputFile out(std::fopen(rawPath.c_str(), "wb"));
    if (!out) {
        result.hostError = "cannot create " + rawPath + ": " + std::strerror(errno);
        return result;
    }
    RawRows raw(info.width, info.bitsPerPixel);
    const int32_t rowBytes = rowBytesFor(info.width, info.bitsPerPixel);
    // The sink holds references to raw, digest, result and out, so it must not be used after this
    // function returns.
    const StripSink sink = rowByRow(rowBytes, [&](const uint8_t *row) {
        const std::vector<uint8_t> &samples = raw.convert(row);
        digest.add(samples);
        result.sampleBytes += static_cast<int64_t>(samples.size());
        // Rows of width 0 count as written without a call to fwrite; false here would end the
        // load.
        return samples.empty() ||
               std::fwrite(samples.data(), 1, samples.size(), out.get()) == samples.size();
    });
    HostImage image;  // no pixels: it only owns the palette
    result.status = loadStrips(module, file, image.bitmap, sink);
    // fwrite may only have filled the buffer, so a full disk can show first at the flush. It comes
    // before the result is returned because Closer drops what fclose says.
    if (std::ferror(out.get()) != 0 || std::fflush(out.get()) != 0) {
        result.hostError = "cannot write " + rawPath + ": " + std::strerror(errno);
    }
    return result;
}

// For benchmarks: each strip is touched and dropped.
Decoded decodeDiscarding(const Module &module, const std::string &file, const FltFileInfo &info) {
    Decoded result;
    // volatile makes the compiler keep the store below, and with it the read of the strip,
    // although the value is not used.
    volatile uint8_t touched = 0;
    const int32_t rowBytes = rowBytesFor(info.width, info.bitsPerPixel);
    const StripSink sink = [&](const uint8_t *strip, int32_t, int32_t rowCount) {
        if (rowBytes > 0 && rowCount > 0) touched = strip[0];
        return FLT_SUCCESS;
    };
    HostImage image;
    result.status = loadStrips(module, file, image.bitmap, sink);
    // Worked out from the description, as no rows are converted: 64 by 48 gives 9216 at 24 bits
    // and 3072 at 8 or 1. The first factor is widened so that the product is made in 64 bits.
    result.sampleBytes = int64_t{info.width} * info.height * (info.bitsPerPixel == 24 ? 3 : 1);
    (void)touched;
    return result;
}

// The order of the tests does not matter for --raw with --discard, which parseOptions has refused.
// Discarding leaves the digest unfed, so runDecode prints none for it.
Decoded decodeAsAsked(const Module &module, const DecodeOptions &options, const FltFileInfo &info,
                      Sha256 &digest) {
    if (options.discard) return decodeDiscarding(module, options.file, info);
    if (options.rawPath.empty()) return decodeHeld(module, options.file, digest);
    return decodeToRaw(module, options.file, info, options.rawPath, digest);
}

}  // namespace

int runDecode(const Module &module, const Arguments &args) {
    std::string error;
    const std::optional<DecodeOptions> options = parseOptions(args, error);
    if (!options) return usage(error);

    FltFileInfo info;
    std::memset(&info, 0, sizeof info);
    // Described before loading, because the raw and discarding ways need width and depth to split
    // or measure strips, and the printed line takes its variant and size from here.
    const int32_t described = describeImage(module, options->file, info);
    if (described != FLT_SUCCESS) {
        reportStatus(options->file, described);
        return kExitModuleFailure;
    }

    Sha256 digest;
    const Decoded decoded = decodeAsAsked(module, *options, info, digest);
    // Tested before status: a failed write also stops the load through the sink, and the user
    // should hear of the file that could not be written, not of the stopped load.
    if (!decoded.hostError.empty()) {
        reportError(decoded.hostError);
        return kExitModuleFailure;
    }
    if (decoded.status != FLT_SUCCESS) {
        reportStatus(options->file, decoded.status);
        return kExitModuleFailure;
    }

    std::printf("%s %d x %d, %lld bytes of samples", variantOf(info.format).c_str(), info.width,
                info.height, static_cast<long long>(decoded.sampleBytes));
    if (!options->discard) {
        const std::string hex = digest.hex();
        // An empty string is how the digest tells that it failed, at whatever step, so add needs
        // no test for each row.
        if (hex.empty()) {
            reportError("SHA-256 failed in OpenSSL");
            return kExitModuleFailure;
        }
        std::printf(", sha256 %s", hex.c_str());
    }
    std::printf("\n");
    return kExitSuccess;
}

}  // namespace pnmhost
