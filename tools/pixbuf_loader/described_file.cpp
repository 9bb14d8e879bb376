/*
 * Learns about a file before its rows are loaded: one kernel handle serves the module's info entry
 * first, then a separate read of the header for the maxval. describeOrFail wraps this and turns a
 * failing status into a GError.
 */
#include "tools/pixbuf_loader/described_file.h"

#include "host/kernel.h"
#include "tools/pixbuf_loader/status_error.h"
#include "tools/pnmhost/files/kernel_file.h"
#include "tools/pnmhost/reading/header_maxval.h"

namespace pixbuf_loader {

int32_t describeFile(const FilterModule &module, const std::string &path,
                     DescribedFile &described) {
    // Clears what an earlier call left, so a last error found afterwards belongs to this one.
    kernelClearLastError();
    const pnmhost::KernelFile file(path);
    if (file.handle() < 0) return FLT_ERR_FILE_OPEN;
    FltInfoRequest request{};
    request.fileHandle = file.handle();
    request.fileInfo = &described.info;
    request.pageNumber = 1;
    const int32_t status = module.info(&request);
    if (status != FLT_SUCCESS) return status;
    // fltInfo does not report it; 0 where the header cannot be read as one.
    described.maxval = pnmhost::readMaxval(file.handle()).value_or(0);
    return FLT_SUCCESS;
}

bool describeOrFail(const FilterModule &module, const std::string &path, DescribedFile &described,
                    GError **error) {
    const int32_t status = describeFile(module, path, described);
    if (status == FLT_SUCCESS) return true;
    setStatusError(error, status, Step::kDescribe);
    return false;
}

}  // namespace pixbuf_loader
