#include "tools/pnmhost/report.h"

#include <cstdio>

#include "filter/status_text.h"

namespace pnmhost {

void reportStatus(const std::string &file, int32_t status) {
    std::fprintf(stderr, "pnmhost: %s: %s\n", file.c_str(), flt::describeStatus(status).c_str());
}

void reportError(const std::string &message) {
    std::fprintf(stderr, "pnmhost: %s\n", message.c_str());
}

int usage(const std::string &reason) {
    if (!reason.empty()) reportError(reason);
    std::fputs("usage: pnmhost [--module PATH] info [--json] FILE...\n"
               "       pnmhost [--module PATH] decode [--raw OUT] [--discard] FILE\n"
               "       pnmhost [--module PATH] convert --to P1|P2|P3|P4|P5|P6 [--bottom-up] IN OUT\n",
               stderr);
    return kExitUsage;
}

}  // namespace pnmhost
