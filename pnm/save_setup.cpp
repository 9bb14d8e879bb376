// Not built yet: the codec reports that it does not handle this operation.
#include "pnm/codec.h"

int32_t pnmPrepareSave(FltSaveRequest *, FltCodecState *) {
    return FLT_ERR_FILE_FORMAT;
}
