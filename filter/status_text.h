// Every status the module returns, with its name and its meaning in words: the host tool prints
// from this table and the tests name their cases from it.
#ifndef PNMFILTER_FILTER_STATUS_TEXT_H
#define PNMFILTER_FILTER_STATUS_TEXT_H

#include <cstdint>
#include <string>

namespace flt {

struct StatusText {
    int32_t status;
    const char *name;
    const char *meaning;
};

// The entry for status, or null for a value that is not one of the module's statuses.
const StatusText *findStatus(int32_t status);

// "FLT_ERR_BAD_HEADER (-12): a byte that may not stand in a PNM header"; a value outside the
// table is shown as "status N".
std::string describeStatus(int32_t status);

}  // namespace flt

#endif
