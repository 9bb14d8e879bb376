// How far a load has got, on stderr: rows done out of rows, percent, MB/s of the decoded bitmap
// and the time left. On a terminal the line is redrawn in place a few times a second and cleared
// at the end; into a file or a pipe (--progress) it is one line a second and a last one once every
// row has come. The rows are counted as the load's strips pass, so the work itself is untouched.
#ifndef PNMHOST_PROGRESS_H
#define PNMHOST_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "filter/filter.h"
#include "tools/pnmhost/cli/command_line.h"

namespace pnmhost {

inline constexpr OptionDescription kProgressOption{
    "progress", nullptr, "show progress on stderr, also when it is no terminal"};
inline constexpr OptionDescription kNoProgressOption{
    "no-progress", nullptr, "show none; by default it shows on a terminal after a second"};

enum class ProgressWanted {
    onTerminal,  // by default: when stderr is a terminal and the load takes more than a second
    always,
    never,
};

// --progress and --no-progress: the last one given counts.
ProgressWanted progressWanted(const CommandLine &line);

// "rows 1200 of 3000 (40%), 912.3 MB/s, 0:02 left": what the meter shows of rowsDone rows of
// rowBytes each after elapsed seconds; the time left only while rows remain and some are done.
std::string progressText(int64_t rowsDone, int64_t rows, int64_t rowBytes, double elapsed);

// One load's meter, from the start of the load of the image info describes. The thread that runs
// the load counts its rows; another may take the meter over once that one has finished with it.
class ProgressMeter {
public:
    ProgressMeter(ProgressWanted wanted, const FltFileInfo &info);
    ProgressMeter(const ProgressMeter &) = delete;
    ProgressMeter &operator=(const ProgressMeter &) = delete;
    ~ProgressMeter() { finish(); }

    // Rows the load has brought, strip by strip: inline, a sum and a comparison until the clock
    // is due a look, and never more than that when nothing is shown.
    void advance(int32_t rowCount) {
        rowsDone_ += rowCount;
        if (rowsDone_ >= nextCheck_) check();
    }
    // The load is over, well or not: before any message follows on stderr, a terminal's line is
    // cleared; into a file, a last line says so when every row came.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    void check();
    void show(Clock::time_point now);

    bool shown_ = false;     // anything is shown at all, decided at the start
    bool terminal_ = false;  // stderr is a terminal: one line, redrawn in place
    Clock::duration step_{};
    Clock::time_point start_{}, nextShow_{};
    int64_t rows_ = 0, rowBytes_ = 0, rowsDone_ = 0;
    // The clock is read only every checkRows_ rows, a few hundred KiB of them.
    int64_t checkRows_ = 1, nextCheck_ = std::numeric_limits<int64_t>::max();
    size_t drawnWidth_ = 0;  // of the line on the terminal now; 0 for none
};

}  // namespace pnmhost

#endif
