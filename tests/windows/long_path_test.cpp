// Paths of MAX_PATH characters or more take the \\?\ prefix that lets Windows' file calls take
// them; shorter ones and prefixed ones stay as they are.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "host/windows/long_path.h"

namespace {

// One row of the table: a path and what extendedLengthPath must return for it; name labels a
// failure.
struct LongPath {
    const char *name;
    std::wstring path;
    std::wstring extended;
};

// MAX_PATH characters on its own, so any path built around it is long enough to need the prefix.
const std::wstring folder(MAX_PATH, L'd');

TEST(LongPath, OnlyLongPathsTakeThePrefix) {
    // The second row sits on the boundary: 3 characters of drive plus MAX_PATH - 4 make MAX_PATH -
    // 1, the longest path left alone. Prefixed paths skip Windows' own normalising, so slashes and
    // dots must be resolved beforehand, and a share swaps its two leading backslashes for the UNC
    // form.
    const LongPath cases[] = {
        {.name = "short", .path = L"C:\\images\\a.pgm", .extended = L"C:\\images\\a.pgm"},
        {.name = "just short enough",
         .path = L"C:\\" + std::wstring(MAX_PATH - 4, L'a'),
         .extended = L"C:\\" + std::wstring(MAX_PATH - 4, L'a')},
        {.name = "long",
         .path = L"C:\\" + folder + L"\\a.pgm",
         .extended = L"\\\\?\\C:\\" + folder + L"\\a.pgm"},
        {.name = "long, with slashes and dots",
         .path = L"C:/" + folder + L"/x/../a.pgm",
         .extended = L"\\\\?\\C:\\" + folder + L"\\a.pgm"},
        {.name = "long, on a share",
         .path = L"\\\\server\\share\\" + folder + L"\\a.pgm",
         .extended = L"\\\\?\\UNC\\server\\share\\" + folder + L"\\a.pgm"},
        {.name = "long, prefixed already",
         .path = L"\\\\?\\C:\\" + folder + L"\\a.pgm",
         .extended = L"\\\\?\\C:\\" + folder + L"\\a.pgm"},
    };
    for (const LongPath &row : cases) {
        EXPECT_EQ(windows::extendedLengthPath(row.path), row.extended) << row.name;
    }
}

TEST(LongPath, ALongRelativePathIsMadeAbsolute) {
    const std::wstring extended = windows::extendedLengthPath(folder + L"\\a.pgm");
    // The middle of the result depends on the current directory, so only the prefix, the ending
    // and the absence of slashes are checked.
    ASSERT_TRUE(extended.starts_with(L"\\\\?\\"));
    EXPECT_TRUE(extended.ends_with(L"\\" + folder + L"\\a.pgm"));
    EXPECT_EQ(extended.find(L'/'), std::wstring::npos);
}

}  // namespace
