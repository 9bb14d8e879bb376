// The reference for how a host converts rows. Two threads: this one describes the file, starts the
// load on a second thread, and saves; the load's row callback copies each strip's rows into a
// bounded queue, and the save's rows callback takes them from it one by one and converts each to
// the target's depth straight into the module's strip. Either side's failure ends the other: the
// save stops the queue, or the load finishes it early, and a waiting side wakes at once. A binary
// target's file gets room for all its rows at the first of them, so that the file system does not
// reserve its blocks one write at a time.
#include "tools/pnmhost/streaming/stream_convert.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "filter/filter.h"
#include "host/kernel.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/files/destination.h"
#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/files/input_files.h"
#include "tools/pnmhost/module/callback_guard.h"
#include "tools/pnmhost/module/describe_and_load.h"
#include "tools/pnmhost/reading/diagnosis.h"
#include "tools/pnmhost/reading/formats.h"
#include "tools/pnmhost/streaming/disk_reservation.h"
#include "tools/pnmhost/streaming/row_converter.h"
#include "tools/pnmhost/streaming/row_queue.h"

namespace pnmhost {
namespace {

// Rows in flight between the two threads take about this much, whatever the image's height: few
// enough pages to fault in and to stay in the cores' caches, rows enough that the threads wake
// each other only every few dozen.
constexpr int64_t kQueueBytes = int64_t{512} << 10;

// The load's side, which fills the queue.
struct LoadIntoQueue {
    RowQueue &queue;
    bool stoppedBySave = false;
    Loaded result;
};

// The load's row callback: each row of the strip into the queue, waiting while it is full. The
// load has checked that they are the next rows of the image described.
int32_t queueRows(LoadIntoQueue &loading, const uint8_t *strip, int32_t rowCount) {
    const size_t rowBytes = loading.queue.rowBytes();
    if (!loading.queue.takeRing()) return FLT_ERR_NO_MEMORY;
    for (int32_t r = 0; r < rowCount; ++r) {
        if (!loading.queue.push(strip + static_cast<size_t>(r) * rowBytes)) {
            loading.stoppedBySave = true;
            return FLT_ERR_FILE_WRITE;
        }
    }
    return FLT_SUCCESS;
}

// The save's side, which its callbacks reach through userA.
struct Saving {
    RowQueue &queue;
    RowSource source;
    int32_t bitsPerPixel = 0;  // the target's depth
    int64_t rowBytes = 0;      // a target row in memory
    int32_t height = 0;
    bool bottomUp = false;
    FltPaletteHandle palette = 0;
    int32_t rowsTaken = 0;
    std::string error;  // why the conversion could not be set up
    Destination &output;
    int64_t rasterBytes = 0;  // the room set aside for its rows: no more than the input can fill
};

Saving &savingOf(uintptr_t userA) { return *reinterpret_cast<Saving *>(userA); }

// Sets up the conversion from the source's depth to the one the save asks for, and a strip
// buffer for stripRows target rows. The release callback undoes both, also after a failure here.
int32_t setUpConversion(Saving &saving, uintptr_t *convHandle, int32_t bitsPerPixel,
                        uint8_t **stripBuffer, int32_t stripRows, FltPaletteHandle *palette) {
    if (bitsPerPixel != saving.bitsPerPixel) return FLT_ERR_BITS_PER_PIXEL;
    auto *converter = new (std::nothrow) RowConverter;
    if (converter == nullptr) return FLT_ERR_NO_MEMORY;
    *convHandle = reinterpret_cast<uintptr_t>(converter);
    if (!converter->setUp(saving.source, bitsPerPixel, saving.error)) return FLT_ERR_FILE_FORMAT;

    const int64_t size = int64_t{stripRows} * saving.rowBytes;
    if (stripRows < 1 || size > std::numeric_limits<uint32_t>::max()) return FLT_ERR_NO_MEMORY;
    *stripBuffer = static_cast<uint8_t *>(kernelAlloc(static_cast<uint32_t>(size)));
    if (*stripBuffer == nullptr) return FLT_ERR_NO_MEMORY;
    // Rows past the image's end in a last strip are never filled; they hold nothing of the host.
    std::memset(*stripBuffer, 0, static_cast<size_t>(size));
    *palette = saving.palette;
    return FLT_SUCCESS;
}

int32_t prepareConversion(FltBitmap * /*bitmap*/, uintptr_t *convHandle, int32_t bitsPerPixel,
                          int32_t * /*flags*/, uint8_t **stripBuffer, int32_t stripRows,
                          uintptr_t userA, uintptr_t /*userB*/, FltPaletteHandle *palette) {
    return guardedCallback(FLT_ERR_NO_MEMORY, [&] {
        return setUpConversion(savingOf(userA), convHandle, bitsPerPixel, stripBuffer, stripRows,
                               palette);
    });
}

// Fills the strip with the next image rows, converted. A bottom-up bitmap is asked for its last
// row first, and that is the image's top row: either way the strip starts at the next image row
// and holds the following ones in image order.
int32_t fillStrip(Saving &saving, const RowConverter &converter, uint8_t *stripBuffer,
                  int32_t bitmapRow, int32_t rowCount) {
    const int32_t imageRow = saving.bottomUp ? saving.height - 1 - bitmapRow : bitmapRow;
    if (imageRow != saving.rowsTaken) return FLT_ERR_FILE_FORMAT;
    // The module has created the file by now, which set its length to 0.
    if (saving.rowsTaken == 0) saving.output.reserve(saving.rasterBytes);
    for (int32_t i = 0; i < rowCount && saving.rowsTaken < saving.height; ++i) {
        const uint8_t *row = saving.queue.front();
        // The load ended before this row; it says why.
        if (row == nullptr) return FLT_ERR_FILE_READ;
        converter.convert(row, stripBuffer + static_cast<size_t>(i) * saving.rowBytes);
        saving.queue.pop();
        ++saving.rowsTaken;
    }
    return FLT_SUCCESS;
}

int32_t convertRows(FltBitmap * /*bitmap*/, uintptr_t convHandle, uint8_t *stripBuffer,
                    int32_t bitmapRow, int32_t rowCount, int32_t /*flags*/, uintptr_t userA,
                    uintptr_t /*userB*/, FltPaletteHandle /*palette*/) {
    return guardedCallback(FLT_ERR_FILE_WRITE, [&] {
        return fillStrip(savingOf(userA), *reinterpret_cast<const RowConverter *>(convHandle),
                         stripBuffer, bitmapRow, rowCount);
    });
}

int32_t releaseConversion(FltBitmap * /*bitmap*/, uintptr_t *convHandle, int32_t * /*flags*/,
                          uint8_t **stripBuffer, FltPaletteHandle * /*palette*/) {
    delete reinterpret_cast<RowConverter *>(*convHandle);
    *convHandle = 0;
    if (*stripBuffer != nullptr) kernelFree(*stripBuffer);
    *stripBuffer = nullptr;
    return FLT_SUCCESS;
}

struct Saved {
    int32_t status = FLT_SUCCESS;
    std::string error;  // a failure of the host's conversion rather than of the module
};

// Saves the rows that the queue brings, converted to the job's depth, to output. The source
// bitmap has its palette: the load sets it before its first strip.
Saved saveConverted(const Module &module, const ConvertJob &job, Destination &output,
                    const FltFileInfo &info, int64_t inputBytes, const FltBitmap &source,
                    RowQueue &queue) {
    Saved saved;
    const int32_t bitsPerPixel = depthOf(job.format);
    Saving saving{
        .queue = queue,
        .source = {info.width, info.bitsPerPixel, source.palette, paletteColors(source.palette)},
        .bitsPerPixel = bitsPerPixel,
        .rowBytes = FLT_ROW_BYTES_WIDE(info.width, bitsPerPixel),
        .height = info.height,
        .bottomUp = job.bottomUp,
        .palette = 0,
        .rowsTaken = 0,
        .error = {},
        .output = output,
        .rasterBytes = reservedRasterBytes(job.format, info, inputBytes),
    };

    FltBitmap target{};
    target.width = info.width;
    target.height = info.height;
    target.orientation = job.bottomUp ? FLT_ORIENTATION_BOTTOM_UP : source.orientation;
    const bool paletteMade = paletteForSave(saving.source, saving.bitsPerPixel, target.palette,
                                            target.colors, saved.error);
    const PaletteRelease released{target.palette};
    if (!paletteMade) {
        saved.status = FLT_ERR_FILE_FORMAT;
        return saved;
    }
    saving.palette = target.palette;

    // The host keeps the request on a word boundary, as the module's flags word needs.
    alignas(8) FltSaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = output.path().c_str();
    request.bitmap = &target;
    request.bitsPerPixel = saving.bitsPerPixel;
    request.format = job.format;
    request.userA = reinterpret_cast<uintptr_t>(&saving);
    request.prepareCallback = prepareConversion;
    request.rowsCallback = convertRows;
    request.releaseCallback = releaseConversion;
    saved.status = callModule(module.save, &request);
    // The kernel writes out a save's last bytes at the close, whose result the module ignores.
    if (kernelTakeDeferredWriteError() != 0 && saved.status == FLT_SUCCESS) {
        saved.status = FLT_ERR_FILE_WRITE;
    }
    saved.error = std::move(saving.error);
    return saved;
}

// Ends the hand-over and waits for the load, on every way out of the function that started it.
struct StopAndJoin {
    RowQueue &queue;
    std::thread &loader;
    ~StopAndJoin() {
        // The save takes no more rows: a load still running ends at its next one.
        queue.stop();
        if (loader.joinable()) loader.join();
    }
};

struct BothDone {
    LoadIntoQueue loading;
    Saved saved;
};

// Loads in on a second thread into the queue while this one saves out from it.
void loadAndSave(const Module &module, const ConvertJob &job, const HeldInput &in, Destination &out,
                 const FltFileInfo &info, BothDone &done) {
    RowQueue &queue = done.loading.queue;
    FltBitmap source{};
    // Released once the load is over (the loader is joined before this goes).
    const PaletteRelease released{source.palette};
    ProgressMeter progress(job.progress, info);
    const StripSink sink = [&done, &progress](const uint8_t *strip, int32_t /*firstRow*/,
                                              int32_t rowCount) {
        const int32_t status = queueRows(done.loading, strip, rowCount);
        if (status == FLT_SUCCESS) progress.advance(rowCount);
        return status;
    };
    std::thread loader([&] {
        // Nothing may leave the thread: a failure here is handed over as the load's.
        try {
            done.loading.result = loadStrips(module, in, info, source, sink);
        } catch (const std::bad_alloc &) {
            done.loading.result = {FLT_ERR_NO_MEMORY, false};
        }
        // The meter shows the load: its line goes with it, before any message.
        progress.finish();
        queue.finish();
    });
    {
        const StopAndJoin joined{queue, loader};
        // The save needs the source's palette, which the load sets before its first strip: wait
        // for the first rows, or for the end of a load that has none. front() is null only once
        // the load has finished, so its status is there to read.
        if (queue.front() != nullptr || done.loading.result.status == FLT_SUCCESS) {
            done.saved = saveConverted(module, job, out, info, in.heldSize(), source, queue);
        }
    }
}

// The end of every failure's line: what became of OUT.
std::string outcome(const ConvertJob &job) {
    std::error_code error;
    if (!isStandardStream(job.outGiven) && std::filesystem::exists(job.outGiven, error)) {
        return printableName(job.out) + " is left as it was";
    }
    return "nothing written to " + printableName(job.out);
}

// Rows kept in flight: a few MiB of them, at least one, and no more than the image has.
size_t queueRowsFor(const FltFileInfo &info, int64_t rowBytes) {
    return static_cast<size_t>(std::clamp<int64_t>(kQueueBytes / std::max<int64_t>(rowBytes, 1), 1,
                                                   std::max<int32_t>(info.height, 1)));
}

}  // namespace

int convertStreaming(const Module &module, const ConvertJob &job) {
    const auto fail = [&job](const std::string &file, int32_t status,
                             const std::string &detail = "") {
        reportStatus(file, status, detail.empty() ? outcome(job) : detail + "; " + outcome(job));
        return kExitModuleFailure;
    };

    HeldInput input;
    input.hold(job.inOpened);
    FltFileInfo info;
    std::memset(&info, 0, sizeof info);
    if (const int32_t status = describeImage(module, input.name(), info); status != FLT_SUCCESS) {
        return fail(job.in, status, diagnoseDescribe(input, status));
    }
    const int32_t bitsPerPixel = depthOf(job.format);
    // The module sizes a save with signed 32-bit words.
    if (FLT_ROW_BYTES_WIDE(info.width, bitsPerPixel) * info.height >
        std::numeric_limits<int32_t>::max()) {
        reportError(printableName(job.in) + ": the image is too large at " +
                    std::to_string(bitsPerPixel) + " bits per pixel; " + outcome(job));
        return kExitModuleFailure;
    }
    Destination output(job.sync);
    if (std::string why; !output.open(job.outGiven, Writer::Module, why)) {
        // Standard output's spool names its own folder.
        if (isStandardStream(job.outGiven)) {
            reportError(why);
        } else {
            reportStatus(job.out, FLT_ERR_FILE_OPEN, why);
        }
        return kExitModuleFailure;
    }

    const int64_t rowBytes = FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel);
    std::optional<RowQueue> queue;
    std::optional<BothDone> done;
    try {
        queue.emplace(static_cast<size_t>(rowBytes), queueRowsFor(info, rowBytes));
        done.emplace(BothDone{LoadIntoQueue{*queue, false, {}}, {}});
        loadAndSave(module, job, input, output, info, *done);
    } catch (const std::bad_alloc &) {
        return fail(job.in, FLT_ERR_NO_MEMORY);
    } catch (const std::system_error &) {
        // No second thread to be had.
        return fail(job.in, FLT_ERR_NO_MEMORY);
    }
    const LoadIntoQueue &loading = done->loading;
    const Saved &saved = done->saved;
    // The load's own failure comes first: a save that ran out of rows failed because of it.
    if (loading.result.changed ||
        (loading.result.status != FLT_SUCCESS && !loading.stoppedBySave)) {
        return fail(job.in, loading.result.status,
                    diagnoseLoad(input, loading.result.status, loading.result.changed));
    }
    if (!saved.error.empty()) {
        reportError(printableName(job.in) + ": " + saved.error + "; " + outcome(job));
        return kExitModuleFailure;
    }
    if (saved.status != FLT_SUCCESS) {
        // The module seeks back to finish its header, which a pipe or a terminal cannot do.
        if (output.cannotSeek()) {
            reportStatus(job.out, saved.status,
                         printableName(job.out) +
                             " cannot be seeked, as a save needs; - writes standard output "
                             "through a temporary file");
            return kExitModuleFailure;
        }
        return fail(job.out, saved.status);
    }
    input.release();
    if (std::string why; !output.commit(why)) {
        reportError(why);
        return kExitModuleFailure;
    }
    return kExitSuccess;
}

}  // namespace pnmhost
