// pnmhost info: what fltInfo reports about each file.
#include <cstdio>
#include <cstring>

#include "tools/pnmhost/commands.h"
#include "tools/pnmhost/formats.h"
#include "tools/pnmhost/host_image.h"
#include "tools/pnmhost/report.h"

namespace pnmhost {
namespace {

// Prints one object on a line of its own. The file's name is not in it, so a reader matches lines
// to files by order, and a file that failed has no line.
void printJson(const FltFileInfo &info) {
    std::printf("{\"format\": %d, \"variant\": \"%s\", \"width\": %d, \"height\": %d, "
                "\"bitsPerPixel\": %d, \"imageSize\": %d, \"pageNumber\": %d, "
                "\"totalPages\": %d, \"orientation\": %d, \"colorOrder\": %d}\n",
                info.format, variantOf(info.format).c_str(), info.width, info.height,
                info.bitsPerPixel, info.imageSize, info.pageNumber, info.totalPages,
                info.orientation, info.colorOrder);
}

void printText(const std::string &file, const FltFileInfo &info) {
    std::printf("%s: %s (format %d), %d x %d, %d-bit, %d bytes in memory, "
                "page %d of %d, orientation %d, colour order %d\n",
                file.c_str(), variantOf(info.format).c_str(), info.format, info.width,
                info.height, info.bitsPerPixel, info.imageSize, info.pageNumber,
                info.totalPages, info.orientation, info.colorOrder);
}

}  // namespace

// All arguments are sorted before a file is opened, so --json also governs files named ahead of
// it, and an unknown option ends the command before any description is printed.
int runInfo(const Module &module, const Arguments &args) {
    bool json = false;
    Arguments files;
    for (const std::string &arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("info: unknown option " + arg);
        } else {
            // A lone "-" lands here as a file name, since only longer arguments count as options.
            files.push_back(arg);
        }
    }
    if (files.empty()) return usage("info needs a file");

    int exitCode = kExitSuccess;
    for (const std::string &file : files) {
        FltFileInfo info;
        // Cleared for each file, so that nothing from the previous description carries over.
        std::memset(&info, 0, sizeof info);
        const int32_t status = describeImage(module, file, info);
        if (status != FLT_SUCCESS) {
            reportStatus(file, status);
            // A failure does not end the loop, and later successes leave the code alone: with the
            // second of three files unreadable, two are described and the result is
            // kExitModuleFailure.
            exitCode = kExitModuleFailure;
            continue;
        }
        if (json) {
            printJson(info);
        } else {
            printText(file, info);
        }
    }
    return exitCode;
}

}  // namespace pnmhost
