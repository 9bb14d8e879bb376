/*
 * Formats a status as printable text through a table lookup.
 */
#include "filter/status_text.h"

#include "filter/status.h"

namespace flt {

std::string describeStatus(int32_t status) {
    const FltStatusText *entry = fltStatusText(status);
    if (entry == nullptr) return "status " + std::to_string(status);
    // Wrapping the name in std::string makes + concatenate, since a pointer plus a literal would
    // not compile.
    return std::string(entry->name) + " (" + std::to_string(status) + "): " + entry->meaning;
}

}  // namespace flt
