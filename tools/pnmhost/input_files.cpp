/*
 * Gives the module a name it can open for each input, with a spooled copy in place of standard
 * input.
 */
#include "tools/pnmhost/input_files.h"

namespace pnmhost {

std::string shownName(const std::string &given, bool output) {
    if (!isStandardStream(given)) return given;
    return output ? "stdout" : "stdin";
}

const std::string *InputFiles::open(const std::string &given, std::string &error) {
    if (!isStandardStream(given)) return &given;
    if (!standardInput_) {
        auto spool = std::make_unique<SpoolFile>();
        if (!spool->takeStandardInput(error)) return nullptr;
        // Stored only once the spooling has succeeded, so a failed attempt leaves the pointer
        // null.
        standardInput_ = std::move(spool);
    }
    return &standardInput_->name();
}

}  // namespace pnmhost
