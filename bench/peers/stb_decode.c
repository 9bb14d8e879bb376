/* Decodes a binary PNM with stb_image: the decode-only peer (stb has no PNM writer).
 *
 * Usage: stb_decode [--sum] FILE
 * Without --sum it reads one sample of every row, as a host that only looks at its rows would;
 * with --sum it prints the sum of every sample, which the bench compares with the file's own. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNM
#include <stb_image.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    const int wantSum = argc == 3 && strcmp(argv[1], "--sum") == 0;
    if (argc != 2 + wantSum) {
        fprintf(stderr, "usage: stb_decode [--sum] FILE\n");
        return 2;
    }
    const char *path = argv[1 + wantSum];
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        perror(path);
        return 1;
    }
    const int wide = stbi_is_16_bit_from_file(file);
    int width = 0, height = 0, channels = 0;
    void *pixels = wide ? (void *)stbi_load_from_file_16(file, &width, &height, &channels, 0)
                        : (void *)stbi_load_from_file(file, &width, &height, &channels, 0);
    fclose(file);
    if (pixels == NULL) {
        fprintf(stderr, "stb_decode: %s: %s\n", path, stbi_failure_reason());
        return 1;
    }
    const size_t rowSamples = (size_t)width * (size_t)channels;
    const size_t samples = rowSamples * (size_t)height;
    unsigned long long sum = 0;
    if (wantSum) {
        for (size_t i = 0; i < samples; ++i)
            sum += wide ? ((const unsigned short *)pixels)[i] : ((const unsigned char *)pixels)[i];
        printf("%llu\n", sum);
    } else {
        for (size_t i = 0; i < samples; i += rowSamples)
            sum += wide ? ((volatile const unsigned short *)pixels)[i]
                        : ((volatile const unsigned char *)pixels)[i];
    }
    stbi_image_free(pixels);
    return 0;
}
