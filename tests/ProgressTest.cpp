/*
 * Drives a progress display with a hand-moved clock and a string stream, and compares the exact
 * text it writes. Tests start a phase, advance the clock, update the count and take the output, so
 * each check sees only what was written since the last take. They cover both a terminal, where one
 * line is redrawn in place, and other outputs, which get plain lines.
 */
#include "render/Progress.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

// Time moves only when the test says so.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Progress::Clock Function() {
    // The function refers to this object, so the clock must stay in place and outlive the Progress
    // using it; the tests declare it first.
    return [this] { return now; };
  }
};

// What was written since the last call.
std::string Take(std::ostringstream& out) {
  const std::string text = out.str();
  out.str("");
  return text;
}

struct LineCase {
  std::string name;
  int64_t total;
  Duration elapsed;
  int64_t done;
  std::string line;
};

TEST(Progress, TerminalLineShowsNameCountsSpeedAndTimes) {
  // In the first case 120 frames in 2 s make 60 fps, and the 360 left need 6 s. In the third, 7
  // frames at 3 fps need 2.33 s, shown as 0:03. In the last, 92554 frames at 2 fps need 46277 s,
  // which is 12:51:17. A total of 0 stands for unknown.
  const LineCase cases[] = {
      {"known total", 480, 2s, 120,
       "clip.mp4 · clave · 120/480 fotogramas · 25% · 60.0 fps · 0:02 · quedan 0:06"},
      {"unknown total: no share and no time left", 0, 4s, 100,
       "clip.mp4 · clave · 100 fotogramas · 25.0 fps · 0:04"},
      {"time left rounds up, never showing 0:00 before the end", 10, 1s, 3,
       "clip.mp4 · clave · 3/10 fotogramas · 30% · 3.0 fps · 0:01 · quedan 0:03"},
      {"past an hour", 100000, 3723s, 7446,
       "clip.mp4 · clave · 7446/100000 fotogramas · 7% · 2.0 fps · 1:02:03 · quedan 12:51:17"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, true, false, clock.Function());
    progress.Start("videos/clip.mp4", "clave", c.total);
    // Drops what Start drew, so that the check below sees the update alone.
    Take(out);
    clock.now += c.elapsed;

    progress.Update(c.done);

    // The carriage return goes back over the old line, and the closing escape sequence erases what
    // a longer one would leave behind.
    EXPECT_EQ(Take(out), "\r" + c.line + "\033[K");
  }
}

struct Step {
  Duration advance;
  int64_t done;
  bool shown;
};

// Updates by the steps, checking after each whether a line was shown.
void ExpectShown(bool terminal, const std::vector<Step>& steps) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, terminal, false, clock.Function());
  progress.Start("clip.mp4", "clave", 100);
  const std::string start = Take(out);
  // Start draws at once on a terminal and writes nothing elsewhere.
  EXPECT_EQ(start.empty(), !terminal) << start;
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    clock.now += step.advance;
    progress.Update(step.done);
    const std::string text = Take(out);
    EXPECT_EQ(!text.empty(), step.shown) << text;
    if (text.empty()) continue;
    EXPECT_NE(text.find(std::to_string(step.done) + "/100"), std::string::npos) << text;
    if (terminal) {
      EXPECT_EQ(text.front(), '\r');
    } else {
      EXPECT_EQ(text.find_first_of("\r\033"), std::string::npos) << text;
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

// The updates fall at 50, 100, 300, 310, 320 and 330 ms. The one at 300 ms draws nothing and must
// not restart the wait, or the new count at 310 ms would be held back. The last frame is drawn
// only 20 ms after the previous line.
TEST(Progress, TerminalRedrawsAtMostTenTimesASecondAndOnlyWithNews) {
  ExpectShown(true, {
                        {50ms, 5, false},    // too soon after the start
                        {50ms, 10, true},    // a tenth of a second since the last
                        {200ms, 10, false},  // nothing new
                        {10ms, 11, true},    // new, and long since the last
                        {10ms, 50, false},   // too soon
                        {10ms, 100, true},   // the last frame, soon or not
                    });
}

// The updates fall at 4, 5, 6, 9, 10 and 20 s. The first wait counts from Start although that
// wrote nothing, and the repeated 100 at 20 s stays silent however long the gap.
TEST(Progress, ElsewhereWritesAPlainLineEveryFiveSeconds) {
  ExpectShown(false, {
                         {4s, 40, false},
                         {1s, 50, true},
                         {1s, 60, false},
                         {3s, 99, false},
                         {1s, 100, true},
                         {10s, 100, false},
                     });
}

TEST(Progress, FinishEndsTheLineAndSumsUpTheWholeFile) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, terminal, false, clock.Function());
    progress.Start("clip.mp4", "placa", 0);
    clock.now += 2s;
    // A second Start for the same clip opens a new phase but keeps the file's time running: 2 s
    // and 8 s give the summary's 0:10, and 480 frames over 10 s its 48.0 fps.
    progress.Start("clip.mp4", "clave", 480);
    clock.now += 8s;
    progress.Update(480);
    const std::string drawn = Take(out);

    progress.Finish("clip.mp4", 480, "keyed.mp4", "2 fotogramas dañados");

    // Ten seconds for both phases: 48 frames a second.
    const std::string summary =
        "clip.mp4 → keyed.mp4 · 480 fotogramas · 0:10 · 48.0 fps · 2 fotogramas dañados\n";
    // On a terminal the drawn line has no line break yet, so the summary needs one before it.
    EXPECT_EQ(Take(out), (terminal ? "\n" : "") + summary);
    if (terminal) {
      EXPECT_EQ(drawn.substr(drawn.size() - 3), "\033[K");
    }
  }
}

TEST(Progress, MessageClearsTheLineWhichComesBackOnTheNextUpdate) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, true, false, clock.Function());
  progress.Start("clip.mp4", "clave", 100);
  Take(out);

  progress.Message("clip.mp4: fotograma 7 dañado", false);
  EXPECT_EQ(Take(out), "\r\033[Kclip.mp4: fotograma 7 dañado\n");

  clock.now += 100ms;
  // The count is still 0, which would normally be no news; the line must return because the
  // message wiped it.
  progress.Update(0);
  EXPECT_NE(Take(out).find("\rclip.mp4 · clave · 0/100"), std::string::npos);
}

TEST(Progress, QuietShowsOnlyErrors) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, terminal, true, clock.Function());
    progress.Start("clip.mp4", "clave", 100);
    // Enough time and the last frame: without quiet, a line would be due in both modes.
    clock.now += 10s;
    progress.Update(100);
    progress.Message("una nota", false);
    progress.Finish("clip.mp4", 100, "keyed.mp4", "");
    EXPECT_EQ(Take(out), "");

    progress.Message("clip.mp4: no se puede leer", true);
    // No line was drawn, so even on a terminal the error comes without clearing codes.
    EXPECT_EQ(Take(out), "clip.mp4: no se puede leer\n");
  }
}

}  // namespace
