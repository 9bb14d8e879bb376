// pnmhost convert: loads a file and saves it as another variant, converting the rows to the
// target's depth on the way (stream_convert.cpp).
#include "tools/pnmhost/cli/progress.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/cli/sync_option.h"
#include "tools/pnmhost/commands/commands.h"
#include "tools/pnmhost/files/input_files.h"
#include "tools/pnmhost/reading/formats.h"
#include "tools/pnmhost/streaming/stream_convert.h"

namespace pnmhost {

constexpr OptionDescription kConvertOptions[] = {
    {"to", "VARIANT", "the variant to save: P1, P2, P3, P4, P5 or P6 (needed)"},
    {"bottom-up", nullptr, "keep the bitmap bottom-up in memory while saving"},
    kSyncOption,
    kProgressOption,
    kNoProgressOption,
};

const CommandDescription kConvertCommand = {
    "convert",
    "[IN [OUT]]",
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
    Sync sync = Sync::None;
    ProgressWanted progress = ProgressWanted::onTerminal;
    std::string in, out;   // as given: "-" is standard input or output
    std::string inOpened;  // the name the module opens
};

// Empty on success, else what is wrong with the command line.
std::string checkOptions(const CommandLine &line, ConvertOptions &options) {
    const std::string *variant = line.value("to");
    if (variant == nullptr) return "--to is needed";
    options.format = formatOf(*variant);
    if (options.format == 0) return "no variant '" + *variant + "': P1, P2, P3, P4, P5 or P6";
    options.bottomUp = line.has("bottom-up");
    options.sync = syncWanted(line);
    options.progress = progressWanted(line);
    if (line.operands.size() > 2) return "convert takes IN and OUT";
    options.in = line.operands.empty() ? "-" : line.operands[0];
    options.out = line.operands.size() < 2 ? "-" : line.operands[1];
    return "";
}

// What the convert pipeline needs of the options: the names messages use, and those it opens.
ConvertJob jobOf(const ConvertOptions &options) {
    ConvertJob job;
    job.in = shownName(options.in);
    job.out = shownName(options.out, true);
    job.inOpened = options.inOpened;
    job.outGiven = options.out;
    job.format = options.format;
    job.bottomUp = options.bottomUp;
    job.sync = options.sync;
    job.progress = options.progress;
    return job;
}

}  // namespace

int runConvert(const std::string &modulePath, const Arguments &args) {
    int exitCode = kExitSuccess;
    ConvertOptions options;
    if (!readOptions(kConvertCommand, args, checkOptions, options, exitCode)) return exitCode;
    return withModule(modulePath, [&options](const Module &module) {
        InputFiles inputs(StreamNeed::Image);
        std::string error;
        const std::string *opened = inputs.open(options.in, error);
        if (opened == nullptr) {
            reportError(error);
            return kExitModuleFailure;
        }
        options.inOpened = *opened;
        return convertStreaming(module, jobOf(options));
    });
}

}  // namespace pnmhost
