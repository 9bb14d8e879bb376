// Not built yet: the codec reports that it does not handle this operation.
#include "pnm/codec.h"

int32_t pnmWriteRows(int32_t, FltCodecState *, uint8_t *, uint8_t *, int32_t) {
    return FLT_ERR_FILE_FORMAT;
}
