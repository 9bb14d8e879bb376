#include "filter/status_text.h"

#include <iterator>

#include "filter/filter.h"

namespace flt {
namespace {

constexpr StatusText kStatuses[] = {
    {FLT_SUCCESS, "FLT_SUCCESS", "the operation succeeded"},
    {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY", "out of memory, or the header could not be written"},
    {FLT_ERR_FILE_WRITE, "FLT_ERR_FILE_WRITE", "a seek or write on the output file failed"},
    {FLT_ERR_FILE_READ, "FLT_ERR_FILE_READ", "the file ended or a read failed before a row was complete"},
    {FLT_ERR_NO_FILE_NAME, "FLT_ERR_NO_FILE_NAME", "the request holds no file name"},
    {FLT_ERR_FILE_FORMAT, "FLT_ERR_FILE_FORMAT", "not a PNM file, or its header, palette or rows could not be decoded"},
    {FLT_ERR_FILE_OPEN, "FLT_ERR_FILE_OPEN", "the file could not be opened"},
    {FLT_ERR_BAD_HEADER, "FLT_ERR_BAD_HEADER", "a byte that may not stand in a PNM header"},
    {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL", "the format does not fit the depth, or the bitmap cannot be saved"},
};

}  // namespace

const StatusText *findStatus(int32_t status) {
    for (const StatusText &entry : kStatuses) {
        if (entry.status == status) return &entry;
    }
    return nullptr;
}

std::string describeStatus(int32_t status) {
    const StatusText *entry = findStatus(status);
    if (entry == nullptr) return "status " + std::to_string(status);
    return std::string(entry->name) + " (" + std::to_string(status) + "): " + entry->meaning;
}

}  // namespace flt
