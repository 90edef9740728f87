/*
 * Keeps the one run's progress in a single file-scope State and draws it as a line through
 * ShowProgress. ProgressStart resets that State and starts the clock. The file, step and byte
 * updates each call ShowIfDue, which draws only while running and while ProgressShown() holds, not
 * before the first delay has passed since the start, and then at most once per 200 ms.
 * ProgressMatches and ProgressStepDone only change what the next line says. ProgressEnd blanks the
 * line if a run was started and stops further drawing.
 */
#include "compact/progress.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "compact/report.h"
#include "platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run's progress: one run at a time.
struct State {
  bool running = false;
  Clock::time_point started;
  Clock::time_point shown;
  std::chrono::milliseconds firstShown{1000};
  // Stays -1 until ProgressMatches says otherwise, and the line then reads "N files" rather than
  // "N of M files".
  int64_t matches = -1;
  int64_t said = 0;
  const char* doing = nullptr;  // a long step over one file, or none
  char name[MAX_PATH] = "";
  int64_t done = 0;
  int64_t total = 0;
};

State state;

constexpr auto kFirstShownInterrupted = std::chrono::milliseconds(500);
constexpr auto kBetweenShows = std::chrono::milliseconds(200);

// Rounds down, so 3,000,000 bytes show as 2 MiB.
int64_t Mebibytes(int64_t bytes) { return bytes >> 20; }

void ShowIfDue() {
  if (!state.running || !ProgressShown())
    return;
  const Clock::time_point now = Clock::now();
  // An interrupt shortens the first delay to 500 ms but never lengthens it: 1000 ms becomes 500,
  // while a test's 100 ms stays 100.
  const auto first = Interrupted()
                         ? std::min<Clock::duration>(kFirstShownInterrupted,
                                                     state.firstShown)
                         : Clock::duration(state.firstShown);
  if (now - state.started < first || now - state.shown < kBetweenShows)
    return;
  state.shown = now;
  char line[128 + MAX_PATH];
  int length = 0;
  // When interrupted during a step, the line names the step alone, so no "; " is put before it
  // below.
  if (Interrupted() && state.doing != nullptr) {
    length = snprintf(line, sizeof line, "plim: interrupted; ");
  } else if (state.matches >= 0) {
    length = snprintf(line, sizeof line, "plim: %" PRId64 " of %" PRId64
                      " files", state.said, state.matches);
  } else {
    length = snprintf(line, sizeof line, "plim: %" PRId64 " files",
                      state.said);
  }
  if (state.doing != nullptr && length >= 0 &&
      static_cast<size_t>(length) < sizeof line) {
    snprintf(line + length, sizeof line - static_cast<size_t>(length),
             "%s%s %s: %" PRId64 " of %" PRId64 " MiB",
             Interrupted() ? "" : "; ", state.doing, state.name,
             Mebibytes(state.done), Mebibytes(state.total));
  }
  ShowProgress(line);
}

}  // namespace

void ProgressStart(std::chrono::milliseconds firstShown) {
  state = State();
  state.running = true;
  state.started = Clock::now();
  state.firstShown = firstShown;
}

void ProgressMatches(int64_t matches) { state.matches = matches; }

void ProgressFileSaid() {
  ++state.said;
  ShowIfDue();
}

void ProgressWorkingOn(const char* doing, const char* name, int64_t total) {
  state.doing = doing;
  snprintf(state.name, sizeof state.name, "%s", name);
  MakePrintable(state.name);
  state.done = 0;
  state.total = total;
  ShowIfDue();
}

void ProgressWorked(int64_t done) {
  state.done = done;
  ShowIfDue();
}

void ProgressStepDone() { state.doing = nullptr; }

void ProgressEnd() {
  if (state.running)
    ShowProgress("");
  state.running = false;
}
