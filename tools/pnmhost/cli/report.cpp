/*
 * Turns outcomes into single lines on stderr and into exit codes. A status report joins the
 * status's description, the kernel's error text and the caller's detail, with the file name
 * escaped; the other messages go out as they are given.
 */
#include "tools/pnmhost/cli/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filter/status.h"
#include "filter/status_text.h"
#include "host/kernel.h"

namespace pnmhost {

std::string printableName(const std::string &name) {
    std::string printable;
    for (const char c : name) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass unchanged instead of
        // comparing as negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            printable += c;
        } else {
            // Backslash, x, two digits and the terminator: a newline becomes \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            printable += escaped;
        }
    }
    return printable;
}

void reportStatus(const std::string &file, int32_t status) { reportStatus(file, status, ""); }

void reportStatus(const std::string &file, int32_t status, const std::string &detail) {
    // The system's reason after the meaning, where this thread's kernel calls saw one; each
    // report starts afresh, as a reason belongs to the failure it was seen with.
    std::string said = flt::describeStatus(status);
    for (const std::string &more : {std::string(kernelLastErrorText()), detail}) {
        if (!more.empty()) said += ": " + more;
    }
    kernelClearLastError();
    std::fprintf(stderr, "pnmhost: %s: %s\n", printableName(file).c_str(), said.c_str());
}

int checkedStandardOutput(int exitCode) {
    // The flush brings out errors of text still buffered; ferror remembers a write that failed
    // earlier, even when nothing is left to flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        reportError(std::string("cannot write standard output: ") + std::strerror(errno));
        return kExitModuleFailure;
    }
    return exitCode;
}

// Escapes nothing: a caller passes file names through printableName first.
void reportError(const std::string &message) {
    std::fprintf(stderr, "pnmhost: %s\n", message.c_str());
}

int reportOutOfMemory() {
    std::fputs("pnmhost: out of memory\n", stderr);
    return kExitModuleFailure;
}

const char *statusName(int32_t status) {
    const FltStatusText *entry = fltStatusText(status);
    return entry != nullptr ? entry->name : nullptr;
}

const char *statusMeaning(int32_t status) {
    const FltStatusText *entry = fltStatusText(status);
    return entry != nullptr ? entry->meaning : "not a status of the module";
}

}  // namespace pnmhost
