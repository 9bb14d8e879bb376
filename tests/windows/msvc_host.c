/* A host built the way an MSVC developer builds one from the ZIP: compiled for the MSVC target
 * against the ZIP's headers and linked with its imgkernel.lib and pnmfilter.lib, with no C
 * runtime (kernel32 alone, so that nothing but the ZIP's and Windows' own libraries goes into the
 * link). It takes copy_host's arguments, IN OUT P1-P6: it describes IN through the kernel and the
 * module, loads it into kernel memory and saves it as OUT in the variant asked for, calling the
 * module's entry points, DllMain too, through the import library. Paths are taken in the ANSI code
 * page. Exit status: 0 done, 1 a call failed, 2 a usage error. */
#include <stddef.h>
#include <stdint.h>

/* kernel32's calls, as the Windows headers declare them. */
#define STD_ERROR_HANDLE ((uint32_t)-12)
#define DLL_THREAD_ATTACH 2
__declspec(dllimport) char *__stdcall GetCommandLineA(void);
__declspec(dllimport) void *__stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *buffer, uint32_t count,
                                              uint32_t *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t code);

/* The compiler calls these for copies and zeroed records; a program without a C runtime brings
 * its own. */
void *memset(void *block, int byte, size_t count) {
    unsigned char *bytes = block;
    while (count-- > 0) *bytes++ = (unsigned char)byte;
    return block;
}

void *memcpy(void *to, const void *from, size_t count) {
    unsigned char *out = to;
    const unsigned char *in = from;
    while (count-- > 0) *out++ = *in++;
    return to;
}

#include "image_copy.h"

static void writeError(const char *text) {
    uint32_t length = 0, written;
    while (text[length] != '\0') length++;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, NULL);
}

/* One line on stderr naming the call that failed and its status; the status of a failure. */
static int fail(const char *call, int32_t status) {
    char digits[16];
    int at = (int)sizeof digits;
    uint32_t magnitude = status < 0 ? 0u - (uint32_t)status : (uint32_t)status;
    digits[--at] = '\0';
    digits[--at] = '\n';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (status < 0) digits[--at] = '-';
    writeError("msvc_host: ");
    writeError(call);
    writeError(" failed: ");
    writeError(digits + at);
    return 1;
}

/* Splits the command line in place into at most capacity words, as a quoted word may hold
 * spaces; the number of words. */
static int splitWords(char *line, char **words, int capacity) {
    int count = 0;
    while (*line != '\0') {
        int quoted = 0;
        char *out = line;
        while (*line == ' ' || *line == '\t') line++;
        if (*line == '\0') break;
        if (count == capacity) return capacity + 1;
        words[count++] = out = line;
        for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); line++) {
            if (*line == '"')
                quoted = !quoted;
            else
                *out++ = *line;
        }
        if (*line != '\0') line++;
        *out = '\0';
    }
    return count;
}

int main(void) {
    char *words[4];
    FltFileInfo info;
    Image image;
    int32_t format, status;
    if (splitWords(GetCommandLineA(), words, 4) != 4 || (format = formatOfVariant(words[3])) < 0) {
        writeError("usage: msvc_host IN OUT P1-P6\n");
        return 2;
    }
    /* DllMain as the loader calls it when a thread starts, which the module takes at any time:
     * the call reaches the DLL only if the import library's name for it, decorated as a compiler
     * emits a stdcall call on 32-bit, leads to the plain name the DLL exports (Wine binds a name
     * it does not find to a stub that fails when called). */
    if (DllMain(NULL, DLL_THREAD_ATTACH, NULL) != 1) return fail("DllMain", 0);
    memset(&info, 0, sizeof info);
    status = describeFile(words[1], &info);
    if (status != FLT_SUCCESS) return fail("fltInfo", status);
    status = loadImage(words[1], &info, &image);
    if (status != FLT_SUCCESS) {
        releaseImage(&image);
        return fail("fltLoad", status);
    }
    status = saveImage(words[2], &image, info.bitsPerPixel, format);
    releaseImage(&image);
    return status == FLT_SUCCESS ? 0 : fail("fltSave", status);
}

/* What a C runtime's start would do around main. */
void mainCRTStartup(void) { ExitProcess((uint32_t)main()); }
