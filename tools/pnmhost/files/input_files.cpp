/*
 * Turns names given on the command line into names that can be opened, spooling standard input and
 * other streams on first use.
 */
#include "tools/pnmhost/files/input_files.h"

#include "tools/pnmhost/cli/report.h"

namespace pnmhost {

std::string shownName(const std::string &given, bool output) {
    if (!isStandardStream(given)) return given;
    return output ? "stdout" : "stdin";
}

const std::string *InputFiles::open(const std::string &given, std::string &error) {
    // Looked up before anything is opened, since a stream's bytes cannot be read a second time.
    if (const auto found = spooled_.find(given); found != spooled_.end()) {
        return &found->second->name();
    }
    const bool standard = isStandardStream(given);
    const intptr_t stream = standard ? -1 : openStream(given);
    // The caller's own string is returned here, so it must outlive the pointer.
    if (!standard && stream == -1) return &given;
    auto spool = std::make_unique<SpoolFile>();
    const bool taken = standard ? spool->takeStandardInput(need_, error)
                                : spool->takeStream(stream, printableName(given), need_, error);
    if (!taken) return nullptr;
    return &spooled_.emplace(given, std::move(spool)).first->second->name();
}

}  // namespace pnmhost
