// The module's load entry: the module keeps no state, so there is nothing to set up or tear down.
#include "filter/filter.h"

extern "C" FLT_API int32_t FLT_DLLMAIN_CALL DllMain(void * /*module*/, uint32_t /*reason*/,
                                                    void * /*reserved*/) {
    return 1;
}
