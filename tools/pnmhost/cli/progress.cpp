#include "tools/pnmhost/cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filter/filter.h"
#include "tools/pnmhost/cli/terminal.h"

namespace pnmhost {
namespace {

using namespace std::chrono_literals;

// Short work shows nothing on a terminal: a wait is noticed from about a second on.
constexpr std::chrono::milliseconds kTerminalDelay = 1000ms;
// A few redraws a second read as movement without flicker; a log gets a line a second.
constexpr std::chrono::milliseconds kTerminalStep = 250ms, kFileStep = 1000ms;
// Rows between two readings of the clock: a few hundred KiB of them, which take well under a
// step to load and make the clock's cost nothing against theirs.
constexpr int64_t kCheckBytes = int64_t{256} << 10;

// The tests set the delay and the step in milliseconds, so that what they see does not hang on
// the machine's speed. Anything but up to eight digits is no setting.
std::chrono::milliseconds setting(const char *variable, std::chrono::milliseconds otherwise) {
    const char *value = std::getenv(variable);
    if (value == nullptr) return otherwise;
    const size_t digits = std::strspn(value, "0123456789");
    if (digits == 0 || digits > 8 || value[digits] != '\0') return otherwise;
    return std::chrono::milliseconds(std::strtol(value, nullptr, 10));
}

// "0:07", "1:02:03"
std::string clockText(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

ProgressWanted progressWanted(const CommandLine &line) {
    ProgressWanted wanted = ProgressWanted::onTerminal;
    for (const auto &option : line.options) {
        if (option.first == kProgressOption.name) wanted = ProgressWanted::always;
        if (option.first == kNoProgressOption.name) wanted = ProgressWanted::never;
    }
    return wanted;
}

std::string progressText(int64_t rowsDone, int64_t rows, int64_t rowBytes, double elapsed) {
    const long long percent = rows > 0 ? rowsDone * 100 / rows : 100;
    const double rate = elapsed > 0 ? static_cast<double>(rowsDone * rowBytes) / elapsed / 1e6 : 0;
    char text[96];
    std::snprintf(text, sizeof text, "rows %lld of %lld (%lld%%), %.1f MB/s",
                  static_cast<long long>(rowsDone), static_cast<long long>(rows), percent, rate);
    std::string said = text;
    if (rowsDone > 0 && rowsDone < rows && elapsed > 0) {
        said += ", " +
                clockText(elapsed * static_cast<double>(rows - rowsDone) /
                          static_cast<double>(rowsDone)) +
                " left";
    }
    return said;
}

ProgressMeter::ProgressMeter(ProgressWanted wanted, const FltFileInfo &info) {
    if (wanted == ProgressWanted::never || info.height <= 0) return;
    terminal_ = standardErrorIsTerminal();
    shown_ = terminal_ || wanted == ProgressWanted::always;
    if (!shown_) return;
    const std::chrono::milliseconds delay =
        wanted == ProgressWanted::onTerminal ? setting("PNMHOST_PROGRESS_DELAY_MS", kTerminalDelay)
                                             : std::chrono::milliseconds(0);
    step_ = setting("PNMHOST_PROGRESS_STEP_MS", terminal_ ? kTerminalStep : kFileStep);
    rows_ = info.height;
    rowBytes_ = FLT_ROW_BYTES_WIDE(info.width, info.bitsPerPixel);
    checkRows_ = std::max<int64_t>(1, kCheckBytes / std::max<int64_t>(rowBytes_, 1));
    nextCheck_ = checkRows_;
    start_ = Clock::now();
    nextShow_ = start_ + std::max<Clock::duration>(delay, step_);
}

void ProgressMeter::check() {
    // The last row is finish()'s to show.
    nextCheck_ = rowsDone_ < rows_ ? rowsDone_ + checkRows_ : std::numeric_limits<int64_t>::max();
    if (rowsDone_ >= rows_) return;
    const Clock::time_point now = Clock::now();
    if (now < nextShow_) return;
    nextShow_ = now + step_;
    show(now);
}

void ProgressMeter::show(Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string text;
    try {
        text = "pnmhost: " + progressText(rowsDone_, rows_, rowBytes_, elapsed);
    } catch (const std::bad_alloc &) {
        return;  // the meter skips a line rather than fail the load it shows
    }
    if (!terminal_) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    // Over the line drawn before, to its end; the cursor stays after the text.
    const int pad = static_cast<int>(drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0);
    std::fprintf(stderr, "\r%s%*s", text.c_str(), pad, "");
    drawnWidth_ = std::max(drawnWidth_, text.size());
}

void ProgressMeter::finish() {
    if (!shown_) return;
    shown_ = false;
    nextCheck_ = std::numeric_limits<int64_t>::max();
    if (!terminal_) {
        if (rowsDone_ == rows_) show(Clock::now());
    } else if (drawnWidth_ > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
        drawnWidth_ = 0;
    }
}

}  // namespace pnmhost
