// pnmhost info: what fltInfo reports about each file, with the maxval from its header.
#include <cstdio>
#include <optional>

#include "tools/pnmhost/cli/json.h"
#include "tools/pnmhost/cli/report.h"
#include "tools/pnmhost/commands/commands.h"
#include "tools/pnmhost/files/held_input.h"
#include "tools/pnmhost/files/input_files.h"
#include "tools/pnmhost/module/describe_and_load.h"
#include "tools/pnmhost/reading/diagnosis.h"
#include "tools/pnmhost/reading/formats.h"
#include "tools/pnmhost/reading/header_maxval.h"

namespace pnmhost {

constexpr OptionDescription kInfoOptions[] = {
    {"json", nullptr, "one JSON object per file instead of a line of text"},
};

const CommandDescription kInfoCommand = {
    "info",
    "[FILE...]",
    "Describes each FILE as fltInfo reports it, one line per file.",
    kInfoOptions,
    "Without FILE, or for -, standard input is described. A file that fails is named on\n"
    "stderr; with --json it also gets an object with its status, so there is one object per\n"
    "file.\n",
};

namespace {

// When standard input cannot be opened, status keeps its FLT_SUCCESS default and only hostError is
// set. Code that reads a Described must therefore test hostError before it trusts status or info.
struct Described {
    int32_t status = FLT_SUCCESS;
    std::string hostError;  // a failure of pnmhost itself (standard input), not of the module
    FltFileInfo info{};
    std::optional<int32_t> maxval;
    std::string detail;  // what pnmhost found wrong with a file the module refused
};

// Exactly one outcome is filled in: hostError alone, a failing status with its detail, or
// FLT_SUCCESS with info and, if it could be read, maxval.
Described describe(const Module &module, InputFiles &inputs, const std::string &file) {
    Described result;
    const std::string *name = inputs.open(file, result.hostError);
    if (name == nullptr) return result;
    // Held, the file that is described is the one whose maxval is read, or whose fault is told.
    HeldInput input;
    // The hold comes before describeImage, and the later steps work from input rather than from
    // *name, so all of them see the same file.
    input.hold(*name);
    result.status = describeImage(module, input.name(), result.info);
    if (result.status == FLT_SUCCESS) {
        result.maxval = readMaxval(input.name());
    } else {
        // The diagnosis takes the status as well as the held input, so it has to follow
        // describeImage.
        result.detail = diagnoseDescribe(input, result.status);
    }
    return result;
}

// Both tests are needed, since a host failure leaves status at FLT_SUCCESS.
bool failed(const Described &described) {
    return !described.hostError.empty() || described.status != FLT_SUCCESS;
}

// "PGM raw (P5), 64 by 48, maxval 255; loads as 8-bit gray, 3072 bytes"
std::string textOf(const FltFileInfo &info, const std::optional<int32_t> &maxval) {
    std::string text = kindOf(info.format) + ", " + std::to_string(info.width) + " by " +
                       std::to_string(info.height);
    const bool bilevel = info.bitsPerPixel == 1;
    // A bilevel image gets no maxval at all, while a gray or RGB one whose maxval is missing says
    // "unknown" instead of dropping the field.
    if (!bilevel) text += ", maxval " + (maxval ? std::to_string(*maxval) : std::string("unknown"));
    text += "; loads as " + std::to_string(info.bitsPerPixel) + "-bit ";
    // Anything that is neither 1 nor 8 bits per pixel is called RGB here.
    text += bilevel ? "black and white" : info.bitsPerPixel == 8 ? "gray" : "RGB";
    text += ", " + std::to_string(info.imageSize) + " bytes";
    // A maxval of 65535 adds this note, and one of 255 does not.
    if (maxval && *maxval > 255) text += ", samples scaled to 8 bits";
    return text;
}

// Builds one of three shapes: file and error for a host failure; file, status, name, error and
// detail for a module failure; or file and the image's fields on success.
std::string jsonOf(const std::string &file, const Described &described) {
    JsonObject object;
    object.add("file", file);
    // This comes first because the status of a host failure is still FLT_SUCCESS, and the code
    // below would otherwise print an info that was never filled in.
    if (!described.hostError.empty()) return object.add("error", described.hostError).text();
    if (described.status != FLT_SUCCESS) {
        object.add("status", described.status);
        const char *name = statusName(described.status);
        if (name != nullptr) {
            object.add("name", name);
        } else {
            // A status without a name still gets the key, as null, so that objects for module
            // failures all have the same keys; detail is treated the same way below.
            object.addNull("name");
        }
        object.add("error", statusMeaning(described.status));
        if (described.detail.empty()) return object.addNull("detail").text();
        return object.add("detail", described.detail).text();
    }
    const FltFileInfo &info = described.info;
    object.add("format", info.format).add("variant", variantOf(info.format));
    object.add("width", info.width).add("height", info.height);
    object.add("bitsPerPixel", info.bitsPerPixel).add("imageSize", info.imageSize);
    object.add("pageNumber", info.pageNumber).add("totalPages", info.totalPages);
    object.add("orientation", info.orientation).add("colorOrder", info.colorOrder);
    if (described.maxval) {
        object.add("maxval", *described.maxval);
    } else {
        object.addNull("maxval");
    }
    return object.text();
}

void reportFailure(const std::string &file, const Described &described) {
    if (!described.hostError.empty()) {
        reportError(described.hostError);
    } else {
        reportStatus(shownName(file), described.status, described.detail);
    }
}

}  // namespace

int runInfo(const std::string &modulePath, const Arguments &args) {
    int exitCode = kExitSuccess;
    // An empty result ends the command with the exit code that readCommandLine left in exitCode.
    const std::optional<CommandLine> line = readCommandLine(kInfoCommand, args, exitCode);
    if (!line) return exitCode;
    const bool json = line->has("json");
    // With no operands the list becomes a single "-", so the loop below runs at least once.
    const Arguments files = line->operands.empty() ? Arguments{"-"} : line->operands;

    return withModule(modulePath, [&](const Module &module) {
        InputFiles inputs(StreamNeed::Header);
        int result = kExitSuccess;
        for (const std::string &file : files) {
            const Described described = describe(module, inputs, file);
            if (failed(described)) {
                reportFailure(file, described);
                // The loop goes on after a failure, and a later success does not reset the result:
                // one bad file out of three still gives two descriptions and kExitModuleFailure.
                result = kExitModuleFailure;
            }
            // With --json a failed file is printed here as well as reported above; without it,
            // only the report appears.
            if (json) {
                std::printf("%s\n", jsonOf(file, described).c_str());
            } else if (!failed(described)) {
                // Escaped, as in messages: a name holds no line break of its own.
                std::printf("%s: %s\n", printableName(shownName(file)).c_str(),
                            textOf(described.info, described.maxval).c_str());
            }
        }
        return checkedStandardOutput(result);
    });
}

}  // namespace pnmhost
