// What the loader's tests share: a pixbuf's pixels as plain RGB rows, what netpbm and pnmhost
// make of a file, and the loader's files in this build.
#ifndef PNMFILTER_TESTS_PIXBUF_SUPPORT_H
#define PNMFILTER_TESTS_PIXBUF_SUPPORT_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pixbuf_test {

// RGB rows without padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Image &) const = default;
};

// The pixels of an RGB pixbuf of 8 bits, without alpha; an empty image for null.
Image imageOf(const GdkPixbuf *pixbuf);

// What `pamdepth 255 FILE | ppmtoppm` makes of a file: nothing when netpbm refuses it.
std::optional<Image> netpbmReads(const std::string &file);

// Runs a shell command; its exit status.
int run(const std::string &command);

// A shell word for a file name.
std::string quoted(const std::string &text);

// Whether pnmhost's decode refuses the file (exit 1).
bool pnmhostRefuses(const std::string &file);

// The files of a folder, by name.
std::vector<std::string> filesIn(const std::string &folder);

// The format whose description names pnmfilter: the loader under test.
GdkPixbufFormat *pnmfilterFormat();

// A test's name for a file.
std::string caseName(const std::string &file);

}  // namespace pixbuf_test

#endif
