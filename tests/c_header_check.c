/* A host written in C includes the public headers as they are. */
#include "filter/filter.h"
#include "host/bitmap.h"
#include "host/kernel.h"

int32_t hostCallsTheModule(FltInfoRequest *request);

int32_t hostCallsTheModule(FltInfoRequest *request) {
    return fltInfo(request) == FLT_SUCCESS ? FLT_SUCCESS : FLT_ERR_FILE_FORMAT;
}
