// The UTF-16 conversions and error words that the kernel and pnmhost share.
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/windows/text.h"

namespace {

struct Name {
    const char *name;
    std::string utf8;
    std::wstring utf16;  // empty: the name is refused
};

TEST(WindowsText, NamesConvertExactlyOrNotAtAll) {
    const Name names[] = {
        {.name = "ASCII", .utf8 = "photo.pgm", .utf16 = L"photo.pgm"},
        {.name = "two-byte letters",
         .utf8 = "gr\xC3\xBC\xC3\x9F.pgm",
         .utf16 = L"gr\u00FC\u00DF.pgm"},
        {.name = "beyond the BMP", .utf8 = "\xF0\x9F\x98\x80.ppm", .utf16 = L"\xD83D\xDE00.ppm"},
        {.name = "empty", .utf8 = "", .utf16 = L""},
        {.name = "a stray continuation byte", .utf8 = "a\x80.pgm", .utf16 = L""},
        {.name = "a sequence cut short", .utf8 = "a\xE2\x82.pgm", .utf16 = L""},
        {.name = "an overlong slash", .utf8 = "..\xC0\xAF.pgm", .utf16 = L""},
        {.name = "an encoded surrogate", .utf8 = "\xED\xA0\x80.pgm", .utf16 = L""},
    };
    for (const Name &row : names) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windows::utf16From(row.utf8), row.utf16);
        if (!row.utf16.empty()) {
            EXPECT_EQ(windows::utf8From(row.utf16), row.utf8);
        }
    }
    // Windows' names may hold an unpaired surrogate, which UTF-8 cannot say.
    EXPECT_EQ(windows::utf8From(L"a\xD800.pgm"), "a\xEF\xBF\xBD.pgm");
}

TEST(WindowsText, ErrorsInOneLineOrByNumber) {
    const std::string missing = windows::errorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing.find_first_of("\r\n"), std::string::npos) << missing;
    EXPECT_NE(missing.back(), '.') << missing;
    EXPECT_NE(missing, "Windows error 2");

    char text[512];
    windows::errorText(ERROR_FILE_NOT_FOUND, text, sizeof text);
    EXPECT_EQ(text, missing);

    // The customer bit: no system has words for it.
    EXPECT_EQ(windows::errorText(0x20000001), "Windows error 536870913");

    // Too small a buffer for the words still holds a terminated text.
    char small[8];
    std::memset(small, 'x', sizeof small);
    windows::errorText(ERROR_FILE_NOT_FOUND, small, sizeof small);
    EXPECT_STREQ(small, "Windows");
    char one = 'x';
    windows::errorText(ERROR_FILE_NOT_FOUND, &one, 1);
    EXPECT_EQ(one, '\0');
}

}  // namespace
