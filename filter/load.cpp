// Not built yet.
#include "filter/filter.h"

extern "C" FLT_API int32_t fltLoad(FltLoadRequest *) {
    return FLT_ERR_FILE_FORMAT;
}
