// What pnmhost's progress line says: rows, the percent rounded down, MB/s of the decoded bitmap
// and the time left at the rate so far, while rows remain.
#include "tools/pnmhost/cli/progress.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/case_name.h"

namespace pnmhost {
namespace {

// One call of progressText and the exact line it must give; the fields are its arguments in order.
struct Shown {
    const char *name;
    // 64 bits wide, since the largest case multiplies rows by row bytes to about 4.6e18, just
    // under 2 to the power 62.
    int64_t rowsDone, rows, rowBytes;
    double elapsed;  // seconds
    const char *text;
};

// A case prints as its name: its addresses would change the test's name from build to build.
std::ostream &operator<<(std::ostream &out, const Shown &shown) { return out << shown.name; }

class ProgressText : public testing::TestWithParam<Shown> {};

TEST_P(ProgressText, SaysRowsPercentRateAndTimeLeft) {
    const Shown &shown = GetParam();
    EXPECT_EQ(shown.text, progressText(shown.rowsDone, shown.rows, shown.rowBytes, shown.elapsed));
}

// MB are millions of bytes: 1000 rows of 6000 bytes in 2 s make 3.0 MB/s, and the other 2000 rows
// at 500 a second take 4 s. The time goes to the nearest second: 99 rows at 1.5 s are 148.5 s,
// shown as 2:29, while a third of a millisecond shows as 0:00. From an hour on it gains a field,
// so 4999 s is 1:23:19. With no row done or no time elapsed there is no rate to divide by: the
// line then says 0.0 MB/s and leaves the time out.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressText,
    testing::Values(
        Shown{.name = "a third done",
              .rowsDone = 1000,
              .rows = 3000,
              .rowBytes = 6000,
              .elapsed = 2.0,
              .text = "rows 1000 of 3000 (33%), 3.0 MB/s, 0:04 left"},
        Shown{.name = "the percent rounds down",
              .rowsDone = 2999,
              .rows = 3000,
              .rowBytes = 1,
              .elapsed = 1.0,
              .text = "rows 2999 of 3000 (99%), 0.0 MB/s, 0:00 left"},
        Shown{.name = "minutes",
              .rowsDone = 1,
              .rows = 100,
              .rowBytes = 1000000,
              .elapsed = 1.5,
              .text = "rows 1 of 100 (1%), 0.7 MB/s, 2:29 left"},
        Shown{.name = "hours",
              .rowsDone = 1,
              .rows = 5000,
              .rowBytes = 0,
              .elapsed = 1.0,
              .text = "rows 1 of 5000 (0%), 0.0 MB/s, 1:23:19 left"},
        Shown{.name = "every row: no time left",
              .rowsDone = 20000,
              .rows = 20000,
              .rowBytes = 60000,
              .elapsed = 13.6,
              .text = "rows 20000 of 20000 (100%), 88.2 MB/s"},
        Shown{.name = "no row yet",
              .rowsDone = 0,
              .rows = 20000,
              .rowBytes = 60000,
              .elapsed = 1.0,
              .text = "rows 0 of 20000 (0%), 0.0 MB/s"},
        Shown{.name = "no time yet",
              .rowsDone = 10,
              .rows = 20000,
              .rowBytes = 60000,
              .elapsed = 0.0,
              .text = "rows 10 of 20000 (0%), 0.0 MB/s"},
        Shown{.name = "the largest image",
              .rowsDone = 2147483646,
              .rows = 2147483647,
              .rowBytes = 2147483644,
              .elapsed = 1000.0,
              .text = "rows 2147483646 of 2147483647 (99%), 4611686005.5 MB/s, 0:00 left"}),
    CaseName());

}  // namespace
}  // namespace pnmhost
