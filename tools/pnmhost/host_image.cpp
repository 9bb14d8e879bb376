// Not built yet.
#include "tools/pnmhost/host_image.h"
