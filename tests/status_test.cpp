// The status table against the codes of filter/filter.h, and the line hosts print from it.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "filter/filter.h"
#include "filter/status.h"
#include "filter/status_text.h"

namespace {

struct Code {
    int32_t status;
    const char *name;
};

// The # operator takes the argument before macro expansion, so the name keeps the header's
// spelling while the first member gets the value.
#define FLT_CODE(code) \
    Code { code, #code }
// Every status the module can return, named as the header spells it.
constexpr Code kCodes[] = {
    FLT_CODE(FLT_SUCCESS),       FLT_CODE(FLT_ERR_NO_MEMORY),    FLT_CODE(FLT_ERR_FILE_WRITE),
    FLT_CODE(FLT_ERR_FILE_READ), FLT_CODE(FLT_ERR_NO_FILE_NAME), FLT_CODE(FLT_ERR_FILE_FORMAT),
    FLT_CODE(FLT_ERR_FILE_OPEN), FLT_CODE(FLT_ERR_BAD_HEADER),   FLT_CODE(FLT_ERR_BITS_PER_PIXEL),
};
#undef FLT_CODE

TEST(StatusText, EveryCodeHasItsOwnNameAndAMeaning) {
    for (const Code &code : kCodes) {
        const FltStatusText *entry = fltStatusText(code.status);
        ASSERT_NE(entry, nullptr) << code.name;
        EXPECT_EQ(entry->status, code.status);
        EXPECT_STREQ(entry->name, code.name);
        // The length check keeps out an empty or token meaning without fixing its wording here.
        EXPECT_GT(std::string(entry->meaning).size(), 10u) << code.name;
    }
}

TEST(StatusText, OtherValuesAreNoStatusOfTheModule) {
    // -11 lies just past FLT_ERR_FILE_OPEN, which is -10. The smallest int32_t has no positive
    // counterpart, so a lookup that negated its argument would overflow on it.
    for (int32_t value : {0, 2, -2, -11, -26, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(fltStatusText(value), nullptr) << value;
    }
}

// A known status prints as name, value and meaning; an unknown one falls back to its bare number.
TEST(StatusText, HostLineNamesValueAndMeaning) {
    const std::string meaning = fltStatusText(FLT_ERR_FILE_OPEN)->meaning;
    EXPECT_EQ(flt::describeStatus(FLT_ERR_FILE_OPEN), "FLT_ERR_FILE_OPEN (-10): " + meaning);
    EXPECT_EQ(flt::describeStatus(-3), "status -3");
}

}  // namespace
