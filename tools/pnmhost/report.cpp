#include "tools/pnmhost/report.h"

#include <cstdio>

#include "filter/status.h"
#include "filter/status_text.h"

namespace pnmhost {

void reportStatus(const std::string &file, int32_t status) {
    std::fprintf(stderr, "pnmhost: %s: %s\n", file.c_str(), flt::describeStatus(status).c_str());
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
