// Saves through gdk-pixbuf: every variant of a colour and a gray image, reloaded through
// gdk-pixbuf and read by netpbm; the same bytes through a callback; alpha dropped; the option.
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/pixbuf_loader/pixbuf_support.h"
#include "tests/support/temp_dir.h"

namespace {

using pixbuf_test::Image;
using pixbuf_test::imageOf;

// The magic serves twice: as the value of the "variant" save option and as the first two bytes
// expected in the saved file.
struct Variant {
    const char *magic;
    int bitsPerPixel;
};

const Variant kVariants[] = {{"P1", 1}, {"P2", 8}, {"P3", 24}, {"P4", 1}, {"P5", 8}, {"P6", 24}};

// The weights add up to 1000 and the 500 rounds to nearest, so a gray pixel keeps its value
// exactly, while pure red gives (76245 + 500) / 1000 = 76.
uint8_t luma(const uint8_t *pixel) {
    return static_cast<uint8_t>((299 * pixel[0] + 587 * pixel[1] + 114 * pixel[2] + 500) / 1000);
}

// What a file of the depth shows of an image: colour as it is, gray by luma, bilevel white from
// luma 128 up.
Image shownAs(const Image &image, int bitsPerPixel) {
    Image shown = image;
    for (size_t i = 0; i < shown.rgb.size(); i += 3) {
        uint8_t level = luma(&image.rgb[i]);
        if (bitsPerPixel == 24) continue;
        // The threshold works on the rounded luma: 127 turns black and 128 white.
        if (bitsPerPixel == 1) level = level >= 128 ? 255 : 0;
        shown.rgb[i] = shown.rgb[i + 1] = shown.rgb[i + 2] = level;
    }
    return shown;
}

// Binary mode keeps the raster bytes unchanged; a file that can't be opened reads as an empty
// string.
std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SaveCase {
    const char *sample;
    Variant variant;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter, where
// it would otherwise dump the struct's bytes.
void PrintTo(const SaveCase &save, std::ostream *out) {
    *out << save.sample << " as " << save.variant.magic;
}

class EveryVariant : public testing::TestWithParam<SaveCase> {};

// Saves one sample as one variant and holds three results against each other: the file reloaded
// through gdk-pixbuf, the same file read by netpbm, and a second save into memory. Both readings
// must equal the picture worked out from the source pixels, so an error shared by the saver and
// the loader would still show up against netpbm.
TEST_P(EveryVariant, ReloadsAsTheDepthShowsItAndNetpbmReadsTheSame) {
    const SaveCase &save = GetParam();
    const std::string source = std::string(PNMFILTER_SAMPLES_DIR) + "/" + save.sample;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(source.c_str(), nullptr);
    ASSERT_NE(pixbuf, nullptr);
    const TempDir folder("pixbuf_save_test");
    const std::string saved = folder.file("saved.pnm");
    GError *error = nullptr;
    // The options are key and value pairs ended by a null pointer; without it the call would read
    // on past its arguments.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, saved.c_str(), "pnm", &error, "variant", save.variant.magic,
                                nullptr))
        << error->message;
    const std::string bytes = readBytes(saved);
    EXPECT_EQ(bytes.substr(0, 2), save.variant.magic);

    GdkPixbuf *reloaded = gdk_pixbuf_new_from_file(saved.c_str(), &error);
    ASSERT_NE(reloaded, nullptr) << error->message;
    const Image expected = shownAs(imageOf(pixbuf), save.variant.bitsPerPixel);
    EXPECT_TRUE(imageOf(reloaded) == expected);
    // The netpbm reading is scaled to maxval 255, so a bilevel file comes back as samples of 0 and
    // 255, just as the expected image has them.
    const std::optional<Image> netpbm = pixbuf_test::netpbmReads(saved);
    ASSERT_TRUE(netpbm.has_value());
    EXPECT_TRUE(*netpbm == expected);

    gchar *buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "pnm", &error, "variant",
                                          save.variant.magic, nullptr));
    // The buffer's length is passed explicitly because binary rasters may contain zero bytes.
    EXPECT_EQ(std::string(buffer, size), bytes);
    g_free(buffer);
    g_object_unref(reloaded);
    g_object_unref(pixbuf);
}

// An index into the variants is the magic's digit less one, so kVariants[3] is P4. The colour
// sample goes through all six.
INSTANTIATE_TEST_SUITE_P(
    Samples, EveryVariant,
    testing::Values(SaveCase{"pattern.ppm", kVariants[0]}, SaveCase{"pattern.ppm", kVariants[1]},
                    SaveCase{"pattern.ppm", kVariants[2]}, SaveCase{"pattern.ppm", kVariants[3]},
                    SaveCase{"pattern.ppm", kVariants[4]}, SaveCase{"pattern.ppm", kVariants[5]},
                    SaveCase{"gradient.pgm", kVariants[1]}, SaveCase{"gradient.pgm", kVariants[4]},
                    SaveCase{"gradient.pgm", kVariants[5]}, SaveCase{"dither.pbm", kVariants[0]},
                    SaveCase{"dither.pbm", kVariants[3]}, SaveCase{"dither.pbm", kVariants[5]}),
    [](const auto &row) {
        // The magic keeps names unique where a sample is used repeatedly: pattern_ppm_P1,
        // pattern_ppm_P2. GoogleTest rejects duplicates.
        return pixbuf_test::caseName(row.param.sample) + "_" + row.param.variant.magic;
    });

// Makes a pixbuf, owned by the caller, whose colours depend only on the position, so the versions
// with and without alpha agree in every RGB sample.
GdkPixbuf *filled(bool alpha, int width, int height) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar *pixel = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
            // At 9 by 5 the largest samples are 56, 52 and 32, well short of 255, so a maxval
            // taken from the largest sample would be noticed.
            pixel[0] = static_cast<guchar>(x * 7);
            pixel[1] = static_cast<guchar>(y * 13);
            pixel[2] = static_cast<guchar>(x * y);
            // Even columns are fully transparent and odd ones partly, so blending or clearing by
            // alpha would change the colours.
            if (alpha) pixel[3] = static_cast<guchar>(x % 2 == 0 ? 0 : 200);
        }
    }
    return pixbuf;
}

// Saves without options, hands back the encoded bytes through the reference and decodes them again
// in memory. If the save fails, the bytes keep their earlier content and the image is empty.
Image savedAndReloaded(GdkPixbuf *pixbuf, std::string &bytes) {
    gchar *buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "pnm", nullptr, nullptr)) return {};
    bytes.assign(buffer, size);
    // Naming the type picks the loader directly, with no detection from the content.
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("pnm", nullptr);
    Image image;
    // Closing ends the input and reports whether decoding succeeded, so the pixbuf is taken only
    // afterwards.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<guchar *>(buffer), size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The loader owns this pixbuf, so its pixels are copied out before the loader is released.
        image = imageOf(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
    g_free(buffer);
    return image;
}

// A pixbuf is RGB, so P6 unless asked; its samples are of maxval 255, also when none reaches it,
// and alpha is dropped: the colour of a transparent pixel stays.
TEST(Save, DefaultIsP6OfMaxval255AndAlphaIsDropped) {
    GdkPixbuf *opaque = filled(false, 9, 5);
    GdkPixbuf *withAlpha = filled(true, 9, 5);
    std::string bytes;
    // The reference is the opaque twin, since an image can't be taken from the pixbuf with alpha
    // itself.
    EXPECT_TRUE(savedAndReloaded(withAlpha, bytes) == imageOf(opaque));
    EXPECT_EQ(bytes.substr(0, 2), "P6");
    EXPECT_NE(bytes.find("\n255\n"), std::string::npos) << bytes.substr(0, 40);
    g_object_unref(withAlpha);
    g_object_unref(opaque);
    // All samples are 0 here, the extreme case for the maxval: the picture must come back black at
    // its full 3 by 2 size.
    GdkPixbuf *black = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(black, 0x000000ff);
    EXPECT_TRUE(savedAndReloaded(black, bytes) == imageOf(black));
    g_object_unref(black);
}

TEST(Save, UnknownVariantIsABadOption) {
    GdkPixbuf *pixbuf = filled(false, 2, 2);
    gchar *buffer = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    EXPECT_FALSE(
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "pnm", &error, "variant", "P7", nullptr));
    // Stops the test here when no error was set, as the next lines read through the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
    // The message has to name the rejected value.
    EXPECT_NE(std::strstr(error->message, "P7"), nullptr);
    g_error_free(error);
    g_object_unref(pixbuf);
}

}  // namespace
