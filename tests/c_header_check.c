/* A host written in C includes the public headers as they are. */
#include "filter/filter.h"
#include "filter/status.h"
#include "host/bitmap.h"
#include "host/kernel.h"

int32_t hostCallsTheModule(FltInfoRequest *request);
const char *hostNamesTheStatus(int32_t status);

int32_t hostCallsTheModule(FltInfoRequest *request) {
    return fltInfo(request) == FLT_SUCCESS ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}

const char *hostNamesTheStatus(int32_t status) {
    const FltStatusText *entry = fltStatusText(status);
    return entry != NULL ? entry->name : "unknown";
}
