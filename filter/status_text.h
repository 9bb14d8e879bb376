// The status line that hosts and tests print, from the table of filter/status.h.
#ifndef PNMFILTER_FILTER_STATUS_TEXT_H
#define PNMFILTER_FILTER_STATUS_TEXT_H

#include <cstdint>
#include <string>

namespace flt {

// "FLT_ERR_FILE_OPEN (-10): the file could not be opened for loading, or created for saving"; a
// value outside the table is shown as "status N".
std::string describeStatus(int32_t status);

}  // namespace flt

#endif
