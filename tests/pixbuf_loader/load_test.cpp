// Loads through gdk-pixbuf itself, with the loaders cache that gdk-pixbuf's trigger writes once the
// loader is installed beside gdk-pixbuf's own, which makes it the one for PNM: every sample, every
// hostile file and files written by netpbm give the pixels that netpbm reads, or a GError where
// pnmhost refuses the file; GdkPixbufLoader gives the same pixbuf whatever the pieces; threads load
// at once.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pixbuf_loader/pixbuf_support.h"
#include "tests/support/temp_dir.h"

namespace {

using pixbuf_test::Image;
using pixbuf_test::imageOf;

// A file to be made by a shell pipeline whose standard output is redirected into it. The name
// serves both as the file name and as part of the test's name.
struct Netpbm {
    const char *name;
    const char *pipeline;
};

// Fixed random seeds make the generated pictures repeatable. The set mixes plain and binary files
// with maxvals below, at and above 255, and odd widths: a bitmap row of 37 pixels takes 5 bytes,
// the last only partly used.
const Netpbm kNetpbmFiles[] = {
    {"checker.pbm", "pbmmake -g 37 23"},
    {"checker-plain.pbm", "pbmmake -g 37 23 | pnmtoplainpnm"},
    {"ramp.pgm", "pgmramp -diag 67 29"},
    {"ramp-15.pgm", "pgmramp -lr 33 5 | pamdepth 15"},
    {"ramp-1.pgm", "pgmramp -lr 9 2 | pamdepth 1"},
    {"ramp-100-plain.pgm", "pgmramp -lr 33 5 | pamdepth 100 | pnmtoplainpnm"},
    {"ramp-16bit.pgm", "pgmramp -diag 67 29 | pamdepth 65535"},
    {"noise-1000-plain.pgm", "pgmnoise -maxval 1000 -randomseed 9 23 11 | pnmtoplainpnm"},
    {"camo.ppm", "ppmpat -camo -randomseed 3 257 131"},
    {"camo-100-plain.ppm", "ppmpat -camo -randomseed 4 19 9 | pamdepth 100 | pnmtoplainpnm"},
    {"camo-7.ppm", "ppmpat -camo -randomseed 5 31 17 | pamdepth 7"},
    {"camo-16bit.ppm", "ppmpat -camo -randomseed 3 61 17 | pamdepth 65535"},
};

// Files written by netpbm, made once for the suite.
const TempDir &netpbmFolder() {
    static const TempDir folder("pixbuf_loader_test");
    // The lambda runs on the first call, and its result is kept. If one pipeline fails, each later
    // call throws too instead of running them again. The folder is static as well, so the files
    // last until the program ends.
    static const bool made = [] {
        for (const Netpbm &file : kNetpbmFiles) {
            const std::string command =
                std::string(file.pipeline) + " > " + pixbuf_test::quoted(folder.file(file.name));
            if (pixbuf_test::run(command) != 0) return false;
        }
        return true;
    }();
    if (!made) throw std::runtime_error("netpbm cannot write the test files");
    return folder;
}

// Called when the tests are registered, so it names the netpbm files with a prefix and does not
// create them. Listing the tests therefore runs no pipeline; pathOf turns the names into paths
// when a test starts.
std::vector<std::string> allFiles() {
    std::vector<std::string> files = pixbuf_test::filesIn(PNMFILTER_SAMPLES_DIR);
    const std::vector<std::string> hostile = pixbuf_test::filesIn(PNMFILTER_HOSTILE_DIR);
    files.insert(files.end(), hostile.begin(), hostile.end());
    for (const Netpbm &file : kNetpbmFiles) files.push_back(std::string("netpbm:") + file.name);
    return files;
}

std::string pathOf(const std::string &file) {
    const std::string prefix = "netpbm:";
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. "netpbm:ramp.pgm" becomes ramp.pgm in the netpbm folder; a sample or hostile file is
    // already a path and passes through.
    if (file.rfind(prefix, 0) != 0) return file;
    return netpbmFolder().file(file.substr(prefix.size()));
}

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string and no error.
std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EveryFile : public testing::TestWithParam<std::string> {};

// Three readers are compared: gdk-pixbuf, netpbm and pnmhost. If a pixbuf comes back, netpbm's
// pixels decide, and pnmhost is asked only when netpbm refuses the file. If none comes back,
// pnmhost must refuse it too, or the error must be one of the two that belong to pixbufs alone.
TEST_P(EveryFile, LoadsAsNetpbmReadsOrFailsWhereThePnmhostRefuses) {
    const std::string path = pathOf(GetParam());
    GError *error = nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    const std::optional<Image> netpbm = pixbuf_test::netpbmReads(path);
    if (pixbuf != nullptr) {
        // Bilevel and grey files become RGB with 8 bits per sample as well, so this holds for each
        // variant and maxval.
        EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
        EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
        // Where netpbm refuses a file that the module takes (a maxval of 0), the module's word
        // holds.
        if (netpbm.has_value()) {
            EXPECT_TRUE(imageOf(pixbuf) == *netpbm);
        } else {
            EXPECT_FALSE(pixbuf_test::pnmhostRefuses(path)) << "the loader took a refused file";
        }
        g_object_unref(pixbuf);
        return;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
    // A pixbuf holds no image of no pixels, nor one too large for memory, which pnmhost may take.
    const bool noPixels = std::strstr(error->message, "no pixels") != nullptr;
    const bool noMemory = error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    EXPECT_TRUE(pixbuf_test::pnmhostRefuses(path) || noPixels || noMemory) << error->message;
    // An error that comes from the module names its status, so the message must contain an
    // FLT_ERR_ name. The two pixbuf errors have no such status and are left out.
    if (!noPixels && !noMemory) {
        EXPECT_NE(std::strstr(error->message, "FLT_ERR_"), nullptr) << error->message;
    }
    g_error_free(error);
}

// The same pixbuf from pieces of one byte, of random sizes and all at once; the updated areas
// cover the image, and the size was said before the pixbuf was prepared.
struct Pieces {
    // A count and not a flag, so that onPrepared can demand exactly one size signal before it.
    int sizeCalls = 0;
    bool preparedAfterSize = false;
    std::vector<bool> rowsUpdated;
    // Starts true and is only ever narrowed by onUpdated, so one partial area is enough to leave
    // it false.
    bool fullWidth = true;
};

void onSize(GdkPixbufLoader *, gint, gint, gpointer data) {
    static_cast<Pieces *>(data)->sizeCalls++;
}

// The pixbuf exists from this signal on, so here its height can size the row marks. Areas reported
// later are entered into them.
void onPrepared(GdkPixbufLoader *loader, gpointer data) {
    auto &pieces = *static_cast<Pieces *>(data);
    pieces.preparedAfterSize = pieces.sizeCalls == 1;
    pieces.rowsUpdated.assign(
        static_cast<size_t>(gdk_pixbuf_get_height(gdk_pixbuf_loader_get_pixbuf(loader))), false);
}

void onUpdated(GdkPixbufLoader *loader, gint x, gint y, gint width, gint height, gpointer data) {
    auto &pieces = *static_cast<Pieces *>(data);
    const int fullWidth = gdk_pixbuf_get_width(gdk_pixbuf_loader_get_pixbuf(loader));
    pieces.fullWidth = pieces.fullWidth && x == 0 && width == fullWidth;
    // Marks rows y to y + height - 1; an area at y = 4 of height 3 marks 4, 5 and 6. The second
    // condition keeps an area that reaches past the image from writing outside the vector.
    for (int row = y; row < y + height && row < static_cast<int>(pieces.rowsUpdated.size());
         ++row) {
        pieces.rowsUpdated[static_cast<size_t>(row)] = true;
    }
}

enum class Split {
    kOneByte,
    kRandom,
    kWhole
};

// Feeds the bytes to a loader in the chosen pieces and returns the finished image, or an empty one
// if a write or the close fails. The signal handlers write into pieces, which must outlive the
// loader.
Image loadInPieces(const std::string &bytes, Split split, Pieces &pieces) {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("pnm", nullptr);
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSize), &pieces);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onPrepared), &pieces);
    g_signal_connect(loader, "area-updated", G_CALLBACK(onUpdated), &pieces);
    // Seeding with the file's size gives the same pieces in each run for the same file, so a
    // failure can be repeated.
    std::mt19937 random(static_cast<unsigned>(bytes.size()));
    size_t at = 0;
    bool written = true;
    while (at < bytes.size() && written) {
        // Starts from all that is left, which is what kWhole uses. Random pieces are 1 to 700
        // bytes long and are cut to the remainder at the end of the file, so a piece is never
        // empty and the loop always advances.
        size_t count = bytes.size() - at;
        if (split == Split::kOneByte) count = 1;
        if (split == Split::kRandom) count = std::min(count, size_t{1} + random() % 700);
        written =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes.data() + at),
                                    count, nullptr) != 0;
        at += count;
    }
    Image image;
    // The close stands first so that it runs after a failed write too; gdk-pixbuf warns about a
    // loader that is released without being closed.
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        image = imageOf(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
    return image;
}

TEST_P(EveryFile, LoaderInPiecesGivesTheSamePixbuf) {
    const std::string path = pathOf(GetParam());
    GdkPixbuf *whole = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // For a refused file the pixbuf is null and the expected image is empty. loadInPieces returns
    // an empty image on failure, so one comparison covers both files that load and files that do
    // not.
    const Image expected = imageOf(whole);
    if (whole != nullptr) g_object_unref(whole);
    const std::string bytes = readBytes(path);
    for (const Split split : {Split::kOneByte, Split::kRandom, Split::kWhole}) {
        SCOPED_TRACE(static_cast<int>(split));
        Pieces pieces;
        EXPECT_TRUE(loadInPieces(bytes, split, pieces) == expected);
        // A refused file need not have sent the signals, so there is nothing to check about them.
        if (expected.width == 0) continue;
        EXPECT_TRUE(pieces.preparedAfterSize);
        EXPECT_TRUE(pieces.fullWidth);
        EXPECT_TRUE(std::all_of(pieces.rowsUpdated.begin(), pieces.rowsUpdated.end(),
                                [](bool updated) { return updated; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFile, testing::ValuesIn(allFiles()),
                         [](const auto &row) { return pixbuf_test::caseName(row.param); });

// Two loaders claim PNM by the same magics; gdk-pixbuf takes the one its cache lists last, and the
// trigger lists them by file name, gdk-pixbuf's own libpixbufloader-pnm.so first.
TEST(Format, IsPnmfilterAndTheLoaderThatProgramsUse) {
    // The format belongs to gdk-pixbuf and is not freed here, unlike the name and the list of MIME
    // types, which are copies that the caller must free.
    GdkPixbufFormat *format = pixbuf_test::pnmfilterFormat();
    ASSERT_NE(format, nullptr);
    gchar *name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pnm");
    g_free(name);
    EXPECT_TRUE(gdk_pixbuf_format_is_writable(format));
    EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(format, "variant"));
    EXPECT_FALSE(gdk_pixbuf_format_is_save_option_supported(format, "quality"));
    gchar **mimeTypes = gdk_pixbuf_format_get_mime_types(format);
    EXPECT_EQ(g_strv_length(mimeTypes), 4u);
    g_strfreev(mimeTypes);
    for (const char *sample : {"dither.pbm", "gradient-plain.pgm", "pattern-16bit.ppm"}) {
        int width = 0;
        int height = 0;
        const std::string path = std::string(PNMFILTER_SAMPLES_DIR) + "/" + sample;
        // gdk-pixbuf returns the format that claimed the file, so comparing pointers shows which
        // of the two loaders was taken, even though both are named for PNM.
        EXPECT_EQ(gdk_pixbuf_get_file_info(path.c_str(), &width, &height), format) << sample;
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
    }
}

// A caller that asks for another size gets it: the loader prepares the file's size, and
// GdkPixbufLoader scales.
TEST(Format, AnotherSizeIsScaled) {
    const std::string path = std::string(PNMFILTER_SAMPLES_DIR) + "/pattern.ppm";
    GError *error = nullptr;
    // 32 by 32 is a box to fit into, and the proportions are kept: an image of 64 by 48 is halved
    // to 32 by 24.
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), 32, 32, &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 24);
    g_object_unref(pixbuf);
}

// Files whose pixbufs are larger than a large page, which the loader maps itself, with rows of
// padding and an end beyond the last whole large page.
const Netpbm kLargeFiles[] = {
    {"checker.pbm", "pbmmake -g 1031 1021"},
    {"ramp-100.pgm", "pgmramp -diag 1031 1021 | pamdepth 100"},
    {"camo.ppm", "ppmpat -camo -randomseed 6 1021 1031"},
    {"camo-16bit.ppm", "ppmpat -camo -randomseed 7 1021 1031 | pamdepth 65535"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Netpbm.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Netpbm &file, std::ostream *out) { *out << file.name; }

// The same pixels in a pixbuf that gdk-pixbuf allocates.
GdkPixbuf *heapPixbufOf(const Image &image) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
    // The image's rows lie directly one after another, while the pixbuf's are a rowstride apart.
    // They are copied one by one, because a single copy would shift each row by the padding of
    // those before it.
    const auto rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(gdk_pixbuf_get_pixels(pixbuf) +
                        static_cast<size_t>(y) *
                            static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
                    image.rgb.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
    return pixbuf;
}

// Both sides of the comparison go through the same division and the same filter, so equal pixels
// must give equal results. Integer division makes 1031 by 1021 into 343 by 340.
Image scaledToAThird(GdkPixbuf *pixbuf) {
    GdkPixbuf *scaled =
        gdk_pixbuf_scale_simple(pixbuf, gdk_pixbuf_get_width(pixbuf) / 3,
                                gdk_pixbuf_get_height(pixbuf) / 3, GDK_INTERP_BILINEAR);
    Image image = imageOf(scaled);
    g_object_unref(scaled);
    return image;
}

// Sends the pixels through the saver and back through the loader in memory. A failure in either
// gives an empty image, which cannot equal the picture the caller compares it with.
Image savedAndReloaded(GdkPixbuf *pixbuf) {
    gchar *bytes = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "pnm", nullptr, nullptr)) return {};
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("pnm", nullptr);
    Image image;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes), size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        image = imageOf(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
    g_free(bytes);
    return image;
}

class LargeFile : public testing::TestWithParam<Netpbm> {};

// Its pixbuf is one like any other to gdk-pixbuf's callers: laid out by gdk-pixbuf's rowstride,
// copied, scaled and saved as one that gdk-pixbuf allocates.
TEST_P(LargeFile, ServesEveryCallerAsAnyPixbufDoes) {
    // Shared by all cases of this suite and kept until the program ends; each case writes its own
    // file into it.
    static const TempDir folder("pixbuf_loader_large");
    const std::string path = folder.file(GetParam().name);
    ASSERT_EQ(
        pixbuf_test::run(std::string(GetParam().pipeline) + " > " + pixbuf_test::quoted(path)), 0);
    const std::optional<Image> netpbm = pixbuf_test::netpbmReads(path);
    ASSERT_TRUE(netpbm.has_value());
    GError *error = nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    // 2 << 20 is 2 MiB. The check makes sure that the case really reaches the size this suite is
    // about, in case the table is changed to smaller pictures.
    EXPECT_GT(gdk_pixbuf_get_byte_length(pixbuf), gsize{2} << 20);
    // Callers may compute the stride instead of asking for it, so memory that the loader provides
    // has to follow gdk-pixbuf's own rule for the same width.
    EXPECT_EQ(gdk_pixbuf_get_rowstride(pixbuf),
              gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, FALSE, 8, netpbm->width,
                                             netpbm->height));
    EXPECT_TRUE(imageOf(pixbuf) == *netpbm);
    GdkPixbuf *copy = gdk_pixbuf_copy(pixbuf);
    EXPECT_TRUE(imageOf(copy) == *netpbm);
    g_object_unref(copy);
    GdkPixbuf *heap = heapPixbufOf(*netpbm);
    // The heap pixbuf holds the same pixels in memory from gdk-pixbuf, so a difference after
    // scaling can come only from how the loaded pixbuf is laid out or described.
    EXPECT_TRUE(scaledToAThird(pixbuf) == scaledToAThird(heap));
    g_object_unref(heap);
    EXPECT_TRUE(savedAndReloaded(pixbuf) == *netpbm);
    g_object_unref(pixbuf);
}

INSTANTIATE_TEST_SUITE_P(Files, LargeFile, testing::ValuesIn(kLargeFiles),
                         [](const auto &row) { return pixbuf_test::caseName(row.param.name); });

// Bytes that must be refused, with the error code and a piece of the message that must appear. The
// words include the status and its number where the module gave one.
struct Refused {
    const char *name;
    std::string bytes;
    GdkPixbufError code;
    const char *words;
};

void PrintTo(const Refused &refused, std::ostream *out) { *out << refused.name; }

class Refusals : public testing::TestWithParam<Refused> {};

TEST_P(Refusals, BecomeTheGErrorOfTheirStatus) {
    const Refused &refused = GetParam();
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("pnm", nullptr);
    GError *error = nullptr;
    const auto *bytes = reinterpret_cast<const guchar *>(refused.bytes.data());
    const bool written = gdk_pixbuf_loader_write(loader, bytes, refused.bytes.size(), &error);
    // An error may come with the bytes or only at the end, when the loader learns that no more
    // will follow. The close gets the same error pointer only if the write left it null, as GLib
    // requires.
    if (written) gdk_pixbuf_loader_close(loader, &error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
    EXPECT_EQ(error->code, refused.code);
    EXPECT_NE(std::strstr(error->message, refused.words), nullptr) << error->message;
    g_error_free(error);
    // After a failed write the loader is closed here, once the first error has been checked and
    // freed. A second error is not wanted, hence the null.
    if (!written) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
}

// One status can become different codes: FLT_ERR_FILE_FORMAT is an unknown type when the magic is
// wrong and a corrupt image when the raster is. In cut_short the header asks for 4 * 4 * 3 = 48
// bytes and 40 are there; no_rows has a valid header but makes no pixbuf.
INSTANTIATE_TEST_SUITE_P(
    Statuses, Refusals,
    testing::Values(
        Refused{"not_pnm", "GIF89a\x01\x00\x01\x00", GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                "FLT_ERR_FILE_FORMAT (-9)"},
        Refused{"cut_short", "P6 4 4 255\n" + std::string(40, '\0'), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "FLT_ERR_FILE_FORMAT (-9)"},
        Refused{"letter_in_raster", "P2 2 2 255\n1 2\n3 x\n", GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "FLT_ERR_FILE_FORMAT (-9)"},
        Refused{"ends_before_height", "P6\n7 ", GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "FLT_ERR_BAD_HEADER (-12)"},
        Refused{"one_byte", "P", GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "FLT_ERR_FILE_READ (-7)"},
        Refused{"no_rows", "P5 4 0 255\n", GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "no pixels"},
        // 1.2 GB of pixels claimed by a file of 29 bytes: refused as soon as its rows end.
        Refused{"large_claim", "P6 20000 20000 255\n" + std::string(10, '\x7f'),
                GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "FLT_ERR_FILE_FORMAT (-9)"}),
    [](const auto &row) { return std::string(row.param.name); });

// The loader says THREADSAFE, so gdk-pixbuf takes no lock around it: many loads at once, whole
// files and pieces, give each the pixbuf of a single thread.
TEST(Threads, LoadAtOnceAsOneThreadDoes) {
    const std::vector<std::string> samples = pixbuf_test::filesIn(PNMFILTER_SAMPLES_DIR);
    // Filled by this thread before the others start and only read after that, so the threads can
    // share it without a lock. A sample that fails to load here would break the comparison for all
    // of them.
    std::vector<Image> expected;
    for (const std::string &sample : samples) {
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(sample.c_str(), nullptr);
        expected.push_back(imageOf(pixbuf));
        g_object_unref(pixbuf);
    }
    // Each thread counts in its own element, so no two threads write to the same one. The elements
    // are read after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run; the
        // other variables are shared by reference and outlive the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (size_t i = 0; i < samples.size(); ++i) {
                    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(samples[i].c_str(), nullptr);
                    // A load that fails gives a null pixbuf, which counts as a mismatch and does
                    // not end the thread.
                    if (!(imageOf(pixbuf) == expected[i])) ++mismatches[t];
                    if (pixbuf != nullptr) g_object_unref(pixbuf);
                    Pieces pieces;
                    if (!(loadInPieces(readBytes(samples[i]), Split::kRandom, pieces) ==
                          expected[i])) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    // Counts the threads without a mismatch, so all 8 must be clean.
    EXPECT_EQ(std::count(mismatches.begin(), mismatches.end(), 0), 8);
}

}  // namespace
