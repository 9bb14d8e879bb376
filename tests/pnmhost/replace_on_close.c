/* Preloaded into pnmhost: when the first kernel file is closed (the end of the describe), renames
 * the file REPLACE_WITH over REPLACE_PATH, as another process could between a host's describe and
 * its load. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int32_t kernelCloseFile(int32_t file) {
    static int closed;
    int32_t (*next)(int32_t) = (int32_t(*)(int32_t))dlsym(RTLD_NEXT, "kernelCloseFile");
    const int32_t result = next(file);
    const char *replacement = getenv("REPLACE_WITH");
    const char *path = getenv("REPLACE_PATH");
    if (closed++ == 0 && replacement != NULL && path != NULL && rename(replacement, path) != 0) {
        perror("replace_on_close");
    }
    return result;
}
