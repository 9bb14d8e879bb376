/* Preloaded into pnmhost: at the first kernel read or write made while pnmhost holds a new file in
 * the folder PAUSE_IN (one that has no name yet, or a name starting with a dot), writes a byte to
 * the descriptor READY_FD and waits there for good, for a signal to end the run, or with RESUME_FD
 * set until it reads a byte from that descriptor. With NO_TMPFILE set, every open or openat with
 * O_TMPFILE fails as on a file system that refuses it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int holdsNewFile(const char *folder) {
    const size_t length = strlen(folder);
    DIR *descriptors = opendir("/proc/self/fd");
    if (descriptors == NULL) return 0;
    int found = 0;
    const struct dirent *entry;
    while (!found && (entry = readdir(descriptors)) != NULL) {
        char link[sizeof "/proc/self/fd/" + sizeof entry->d_name], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t got = readlink(link, target, sizeof target - 1);
        if (got <= 0) continue;
        target[got] = '\0';
        const char *leaf = target + length + 1;
        found = strncmp(target, folder, length) == 0 && target[length] == '/' &&
                (leaf[0] == '#' || leaf[0] == '.' || strstr(leaf, " (deleted)") != NULL);
    }
    closedir(descriptors);
    return found;
}

static void pauseWhenHeld(void) {
    static int paused;
    const char *folder = getenv("PAUSE_IN");
    const char *ready = getenv("READY_FD");
    if (paused || folder == NULL || ready == NULL || !holdsNewFile(folder)) return;
    paused = 1;
    if (write(atoi(ready), "x", 1) != 1) perror("pause_mid_run");
    const char *resume = getenv("RESUME_FD");
    char byte;
    if (resume == NULL) {
        for (;;) pause();
    }
    if (read(atoi(resume), &byte, 1) != 1) perror("pause_mid_run");
}

int32_t kernelReadFile(int32_t file, void *buffer, int32_t count) {
    int32_t (*next)(int32_t, void *, int32_t) =
        (int32_t(*)(int32_t, void *, int32_t))dlsym(RTLD_NEXT, "kernelReadFile");
    pauseWhenHeld();
    return next(file, buffer, count);
}

int32_t kernelWriteFile(int32_t file, const void *buffer, int32_t count) {
    int32_t (*next)(int32_t, const void *, int32_t) =
        (int32_t(*)(int32_t, const void *, int32_t))dlsym(RTLD_NEXT, "kernelWriteFile");
    pauseWhenHeld();
    return next(file, buffer, count);
}

/* Every open goes on through name, one of the openat calls, relative to folder. */
static int openAs(const char *name, int folder, const char *path, int flags, va_list more) {
    const mode_t mode =
        (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(more, mode_t) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("NO_TMPFILE") != NULL) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*next)(int, const char *, int, ...) =
        (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, name);
    return next(folder, path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = openAs("openat", AT_FDCWD, path, flags, more);
    va_end(more);
    return fd;
}

int open64(const char *path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = openAs("openat64", AT_FDCWD, path, flags, more);
    va_end(more);
    return fd;
}

int openat(int folder, const char *path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = openAs("openat", folder, path, flags, more);
    va_end(more);
    return fd;
}

int openat64(int folder, const char *path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    const int fd = openAs("openat64", folder, path, flags, more);
    va_end(more);
    return fd;
}
