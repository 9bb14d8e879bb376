// pnmhost decode: loads a file through fltLoad and prints the size and SHA-256 of its samples;
// --raw writes the samples, --discard only touches each strip.
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "tools/pnmhost/cli/progress.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/cli/sync_option.h"
#include "tools/pnmhost/commands/commands.h"
#include "tools/pnmhost/files/destination.h"
#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/files/input_files.h"
#include "tools/pnmhost/module/describe_and_load.h"
#include "tools/pnmhost/reading/diagnosis.h"
#include "tools/pnmhost/reading/formats.h"
#include "tools/pnmhost/support/sha256.h"

namespace pnmhost {

constexpr OptionDescription kDecodeOptions[] = {
    {"raw", "OUT", "write the samples to OUT (- for stdout), rows without padding"},
    {"discard", nullptr, "only touch each strip as it comes; for benchmarks"},
    kSyncOption,
    kProgressOption,
    kNoProgressOption,
};

const CommandDescription kDecodeCommand = {
    "decode",
    "[FILE]",
    "Loads FILE through fltLoad and prints its variant, size and the SHA-256 of its samples.",
    kDecodeOptions,
    "The samples of --raw are a byte a pixel for bilevel (the palette index: 0 black, 1 white)\n"
    "and gray, and R, G, B for colour; 16-bit files are loaded as 8-bit samples. Without FILE,\n"
    "or for -, standard input is decoded. With --raw -, the summary goes to stderr.\n",
};

namespace {

struct DecodeOptions {
    std::string file;     // as given: "-" is standard input
    std::string opened;   // the name the module opens
    std::string rawPath;  // empty: no raw output; "-": standard output
    bool discard = false;
    Sync sync = Sync::None;  // for --raw
    ProgressWanted progress = ProgressWanted::onTerminal;
};

// Empty on success, else what is wrong with the command line.
std::string checkOptions(const CommandLine &line, DecodeOptions &options) {
    if (line.operands.size() > 1) return "decode takes one file";
    options.file = line.operands.empty() ? "-" : line.operands.front();
    if (const std::string *raw = line.value("raw")) options.rawPath = *raw;
    options.discard = line.has("discard");
    options.sync = syncWanted(line);
    options.progress = progressWanted(line);
    if (line.has("raw") && options.rawPath.empty()) return "--raw needs a file";
    if (options.discard && !options.rawPath.empty())
        return "--raw and --discard exclude each other";
    if (options.sync == Sync::Flush && options.rawPath.empty()) return "--sync needs --raw";
    return "";
}

// One row in memory as plain samples: a byte a pixel for bilevel (the palette index, 1 white) and
// grayscale, R, G, B for colour; no padding.
class RawRows {
public:
    RawRows(int32_t width, int32_t bitsPerPixel)
        : width_(static_cast<size_t>(width)), bitsPerPixel_(bitsPerPixel),
          rowSamples_(bitsPerPixel == 1 ? width_ : width_ * static_cast<size_t>(bitsPerPixel / 8)) {
    }

    // The row's buffer, made once the first strip has come: a header's claim costs nothing before
    // the file backs it with a row. False when there is no memory for it.
    bool ready() noexcept {
        if (samples_.size() == rowSamples_) return true;
        try {
            samples_.resize(rowSamples_);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    // For a row once ready() said so.
    const std::vector<uint8_t> &convert(const uint8_t *row) {
        if (bitsPerPixel_ == 1) {
            for (size_t x = 0; x < width_; ++x) samples_[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (!samples_.empty()) {
            std::memcpy(samples_.data(), row, samples_.size());
        }
        return samples_;
    }

private:
    size_t width_;
    int32_t bitsPerPixel_;
    size_t rowSamples_;
    std::vector<uint8_t> samples_;
};

// Hands every row of every strip to takeRow, in image order; false from takeRow ends the load.
StripSink rowByRow(const FltFileInfo &info, std::function<bool(const uint8_t *row)> takeRow) {
    const auto rowBytes = static_cast<size_t>(FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel));
    return [rowBytes, takeRow = std::move(takeRow)](const uint8_t *strip, int32_t /*firstRow*/,
                                                    int32_t rowCount) {
        for (int32_t r = 0; r < rowCount; ++r) {
            if (!takeRow(strip + static_cast<size_t>(r) * rowBytes)) return 0;
        }
        return FLT_SUCCESS;
    };
}

struct Decoded {
    int32_t status = FLT_SUCCESS;
    bool changed = false;  // the file is not the one described
    int64_t sampleBytes = 0;
    std::string hostError;  // a failure of pnmhost itself, not of the module
};

// Rows go into the digest, and out to the raw file when there is one, as they arrive; no image
// is held. The samples go to standard output as they come, or to a new file that takes the place
// of rawPath only once the caller commits it, after a load that succeeded.
Decoded decodeRows(const Module &module, const HeldInput &file, const FltFileInfo &info,
                   const std::string &rawPath, Destination &output, Sha256 &digest,
                   ProgressMeter &progress) {
    Decoded result;
    RawRows raw(info.width, info.bitsPerPixel);
    const bool writing = !rawPath.empty();
    if (std::string why; writing && !output.open(rawPath, Writer::InOrder, why)) {
        result.hostError = printableName(rawPath) + ": cannot be created: " + why;
        return result;
    }
    std::FILE *const out = output.stream();
    const StripSink rows = rowByRow(info, [&](const uint8_t *row) {
        const std::vector<uint8_t> &samples = raw.convert(row);
        digest.add(samples);
        result.sampleBytes += static_cast<int64_t>(samples.size());
        const bool taken = !writing || samples.empty() ||
                           std::fwrite(samples.data(), 1, samples.size(), out) == samples.size();
        if (taken) progress.advance(1);
        return taken;
    });
    const StripSink sink = [&raw, &rows](const uint8_t *strip, int32_t firstRow, int32_t rowCount) {
        return raw.ready() ? rows(strip, firstRow, rowCount) : FLT_ERR_NO_MEMORY;
    };
    FltBitmap bitmap{};
    const PaletteRelease released{bitmap.palette};
    const Loaded loaded = loadStrips(module, file, info, bitmap, sink);
    result.status = loaded.status;
    result.changed = loaded.changed;
    if (std::string why; writing && !output.closeStream(why)) {
        result.hostError = printableName(shownName(rawPath, true)) + ": cannot be written: " + why;
    }
    return result;
}

// For benchmarks: each strip is touched and dropped.
Decoded decodeDiscarding(const Module &module, const HeldInput &file, const FltFileInfo &info,
                         ProgressMeter &progress) {
    Decoded result;
    volatile uint8_t touched = 0;
    const bool rowsHaveBytes = FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel) > 0;
    const StripSink sink = [&](const uint8_t *strip, int32_t, int32_t rowCount) {
        if (rowsHaveBytes && rowCount > 0) touched = strip[0];
        progress.advance(rowCount);
        return FLT_SUCCESS;
    };
    FltBitmap bitmap{};
    const PaletteRelease released{bitmap.palette};
    const Loaded loaded = loadStrips(module, file, info, bitmap, sink);
    result.status = loaded.status;
    result.changed = loaded.changed;
    result.sampleBytes = int64_t{info.width} * info.height * (info.bitsPerPixel == 24 ? 3 : 1);
    (void)touched;
    return result;
}

Decoded decodeAsAsked(const Module &module, const DecodeOptions &options, const HeldInput &input,
                      const FltFileInfo &info, Destination &raw, Sha256 &digest,
                      ProgressMeter &progress) {
    if (options.discard) return decodeDiscarding(module, input, info, progress);
    return decodeRows(module, input, info, options.rawPath, raw, digest, progress);
}

// The summary line goes to stderr when the samples take stdout.
int decode(const Module &module, const DecodeOptions &options) {
    // Described and loaded, the file is the same one, even when another is renamed over its path.
    HeldInput input;
    input.hold(options.opened);
    FltFileInfo info;
    std::memset(&info, 0, sizeof info);
    const int32_t described = describeImage(module, input.name(), info);
    if (described != FLT_SUCCESS) {
        reportStatus(shownName(options.file), described, diagnoseDescribe(input, described));
        return kExitModuleFailure;
    }

    Sha256 digest;
    Decoded decoded;
    Destination raw(options.sync);
    ProgressMeter progress(options.progress, info);
    try {
        decoded = decodeAsAsked(module, options, input, info, raw, digest, progress);
    } catch (const std::bad_alloc &) {
        decoded.status = FLT_ERR_NO_MEMORY;
    }
    progress.finish();
    if (decoded.changed) {
        reportStatus(shownName(options.file), decoded.status,
                     diagnoseLoad(input, decoded.status, true));
        return kExitModuleFailure;
    }
    if (!decoded.hostError.empty()) {
        reportError(decoded.hostError);
        return kExitModuleFailure;
    }
    if (decoded.status != FLT_SUCCESS) {
        reportStatus(shownName(options.file), decoded.status,
                     diagnoseLoad(input, decoded.status, false));
        return kExitModuleFailure;
    }
    // The digest before the commit: a run that cannot say it leaves OUT as it was.
    const std::string hex = options.discard ? "" : digest.hex();
    if (!options.discard && hex.empty()) {
        reportError("SHA-256 failed in OpenSSL");
        return kExitModuleFailure;
    }
    // The raw file may be the input, which Windows replaces only once no one holds it open.
    input.release();
    if (std::string why; !options.rawPath.empty() && !raw.commit(why)) {
        reportError(why);
        return kExitModuleFailure;
    }

    std::FILE *const summary = isStandardStream(options.rawPath) ? stderr : stdout;
    std::fprintf(summary, "%s %d by %d, %lld bytes of samples", variantOf(info.format).c_str(),
                 info.width, info.height, static_cast<long long>(decoded.sampleBytes));
    if (!options.discard) std::fprintf(summary, ", sha256 %s", hex.c_str());
    std::fprintf(summary, "\n");
    return checkedStandardOutput(kExitSuccess);
}

}  // namespace

int runDecode(const std::string &modulePath, const Arguments &args) {
    int exitCode = kExitSuccess;
    DecodeOptions options;
    if (!readOptions(kDecodeCommand, args, checkOptions, options, exitCode)) return exitCode;
    return withModule(modulePath, [&options](const Module &module) {
        InputFiles inputs(StreamNeed::Image);
        std::string error;
        const std::string *opened = inputs.open(options.file, error);
        if (opened == nullptr) {
            reportError(error);
            return kExitModuleFailure;
        }
        options.opened = *opened;
        return decode(module, options);
    });
}

}  // namespace pnmhost
