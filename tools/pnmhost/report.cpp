/*
 * Writes one-line messages to stderr and looks up the texts of status codes. A file name is
 * escaped on its way into a status report, while reportError() prints its message as given. The
 * shorter reportStatus() fetches the kernel's reason and, when there is one, passes it to the
 * longer, which clears the kernel's record before printing.
 */
#include "tools/pnmhost/report.h"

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
            // Backslash, x, two hex digits and the terminator: a newline becomes \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            printable += escaped;
        }
    }
    return printable;
}

void reportStatus(const std::string &file, int32_t status) {
    // The system's reason last, where the kernel saw one.
    const std::string reason = kernelLastErrorText();
    if (!reason.empty()) return reportStatus(file, status, reason);
    std::fprintf(stderr, "pnmhost: %s: %s\n", printableName(file).c_str(),
                 flt::describeStatus(status).c_str());
}

void reportStatus(const std::string &file, int32_t status, const std::string &detail) {
    // Each report starts afresh: a reason belongs to the failure it was seen with.
    kernelClearLastError();
    std::fprintf(stderr, "pnmhost: %s: %s: %s\n", printableName(file).c_str(),
                 flt::describeStatus(status).c_str(), detail.c_str());
}

int checkedStandardOutput(int exitCode) {
    // The flush brings out errors still hidden in the buffer, ferror() those of earlier writes;
    // either replaces exitCode.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        reportError(std::string("cannot write standard output: ") + std::strerror(errno));
        return kExitModuleFailure;
    }
    return exitCode;
}

void reportError(const std::string &message) {
    std::fprintf(stderr, "pnmhost: %s\n", message.c_str());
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
