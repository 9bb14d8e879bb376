/* Preloaded into pnmhost: when the first kernel file is closed (the end of the describe), puts
 * the file REPLACE_WITH in the place of REPLACE_PATH, as another process could between a host's
 * describe and its load: renamed over it, or with REPLACE_IN_PLACE set, written over its bytes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void copyOver(const char *from, const char *to) {
    FILE *in = fopen(from, "rb");
    FILE *out = fopen(to, "r+b");
    if (in == NULL || out == NULL) {
        perror("replace_on_close");
    } else {
        char block[4096];
        size_t got;
        while ((got = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, got, out);
        /* A shorter file ends where the new bytes end. */
        if (fflush(out) != 0 || ftruncate(fileno(out), ftell(out)) != 0) perror("replace_on_close");
    }
    if (in != NULL) fclose(in);
    if (out != NULL) fclose(out);
}

int32_t kernelCloseFile(int32_t file) {
    static int closed;
    int32_t (*next)(int32_t) = (int32_t(*)(int32_t))dlsym(RTLD_NEXT, "kernelCloseFile");
    const int32_t result = next(file);
    const char *replacement = getenv("REPLACE_WITH");
    const char *path = getenv("REPLACE_PATH");
    if (closed++ != 0 || replacement == NULL || path == NULL) return result;
    if (getenv("REPLACE_IN_PLACE") != NULL) {
        copyOver(replacement, path);
    } else if (rename(replacement, path) != 0) {
        perror("replace_on_close");
    }
    return result;
}
