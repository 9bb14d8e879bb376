/*
 * Gives the loader tests two independent readings of a picture in one comparable form, tightly
 * packed RGB rows: one from a pixbuf in memory, one from the netpbm tools run through the shell.
 * The outside programs get file names that have passed through the quoting helper, and their exit
 * statuses decide between a result and a refusal. The remaining helpers list and name the inputs
 * and find the loader among gdk-pixbuf's registered formats.
 */
#include "tests/pixbuf_loader/pixbuf_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace pixbuf_test {

Image imageOf(const GdkPixbuf *pixbuf) {
    Image image;
    // A pixbuf with alpha has 4 channels and gives the same 0 by 0 image as null.
    if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 3) return image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
    const auto rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        // Rows are copied one at a time because the stride may exceed the pixel bytes: 9 pixels
        // take 27 bytes, but a stride of 28 leaves one padding byte.
        const guint8 *row = pixels + static_cast<size_t>(y) * stride;
        image.rgb.insert(image.rgb.end(), row, row + rowBytes);
    }
    return image;
}

std::string quoted(const std::string &text) {
    std::string word = "'";
    // A quote can't be escaped inside single quotes, so each one closes the word, adds an escaped
    // quote and reopens it: a'b becomes 'a'\''b'.
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

int run(const std::string &command) {
    const int status = std::system(command.c_str());
    // A shell ended by a signal gives -1, which no real exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<Image> netpbmReads(const std::string &file) {
    const std::string command =
        "pamdepth 255 " + quoted(file) + " 2>/dev/null | ppmtoppm 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    char block[65536];
    size_t count;
    while ((count = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, count);
    // The pipeline's status is that of its last command, ppmtoppm.
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // ppmtoppm writes "P6\nW H\n255\n" and the raster.
    Image image;
    int maxval = 0;
    int consumed = 0;
    if (std::sscanf(output.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval,
                    &consumed) != 3 ||
        maxval != 255) {
        return std::nullopt;
    }
    // %n stops after the maxval, and one whitespace byte precedes the raster: for "P6\n2 1\n255\n"
    // consumed is 10 and the samples start at 11.
    image.rgb.assign(output.begin() + consumed + 1, output.end());
    if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
        return std::nullopt;
    return image;
}

bool pnmhostRefuses(const std::string &file) {
    // Only status 1 counts, so a crash or a missing program is not taken for a refusal.
    return run(quoted(PNMFILTER_PNMHOST) + " decode --discard " + quoted(file) +
               " >/dev/null 2>&1") == 1;
}

std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting keeps the list the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

GdkPixbufFormat *pnmfilterFormat() {
    GSList *formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat *found = nullptr;
    for (GSList *item = formats; item != nullptr; item = item->next) {
        auto *format = static_cast<GdkPixbufFormat *>(item->data);
        gchar *description = gdk_pixbuf_format_get_description(format);
        if (std::strstr(description, "pnmfilter") != nullptr) found = format;
        g_free(description);
    }
    // Only the list is the caller's to free; the formats belong to gdk-pixbuf, so the returned
    // pointer outlives it.
    g_slist_free(formats);
    return found;
}

std::string caseName(const std::string &file) {
    std::string name = std::filesystem::path(file).filename().string();
    // Test names may hold only letters, digits and underscores: a-b.ppm becomes a_b_ppm.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

}  // namespace pixbuf_test
