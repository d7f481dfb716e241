/*
 * Drives Progress with a clock that the tests move by hand and compares the exact text it writes
 * to a string stream. A job goes through Begin, optionally Expect, one Start for each phase,
 * Update calls and Finish; End closes the whole run for scripts. The tests cover the terminal line
 * that is redrawn in place, the plain log lines, the blocks for scripts, and quiet mode. Output is
 * taken out of the stream between steps, so each check sees just what the last step wrote.
 */
#include "render/Progress.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProgressBlocks.h"

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

// Time moves only when the test says so.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  // The returned function keeps a pointer to this clock, so the clock must stay in place for as
  // long as the Progress that uses it.
  Progress::Clock Function() {
    return [this] { return now; };
  }
};

// What was written since the last call.
std::string Take(std::ostringstream& out) {
  const std::string text = out.str();
  // Emptying the stream is what makes the next call return new text alone.
  out.str("");
  return text;
}

// One update, made once elapsed has passed since the phase began, and the line it must draw. A
// total of 0 means that the length is unknown.
struct LineCase {
  std::string name;
  int64_t total;
  Duration elapsed;
  int64_t done;
  std::string line;
  int64_t dropped = 0;
};

// Time left is the frames still to pass divided by the pace so far. With 3 of 10 done in 1 s, 7
// frames at 3 a second take 2.33 s, shown as 0:03. With 50 written and 100 dropped in 5 s, 150 of
// 300 have passed at 30 a second, which leaves 5 s, while the fps shown count the 50 written:
// 10.0.
TEST(Progress, TerminalLineShowsNameCountsSpeedAndTimes) {
  const LineCase cases[] = {
      {"known total", 480, 2s, 120,
       "clip.mp4 → keyed.mp4 · clave · 120/480 fotogramas · 25% · 60.0 fps · 0:02 · quedan 0:06"},
      {"unknown total: no share and no time left", 0, 4s, 100,
       "clip.mp4 → keyed.mp4 · clave · 100 fotogramas · 25.0 fps · 0:04"},
      {"time left rounds up, never showing 0:00 before the end", 10, 1s, 3,
       "clip.mp4 → keyed.mp4 · clave · 3/10 fotogramas · 30% · 3.0 fps · 0:01 · quedan 0:03"},
      {"past an hour", 100000, 3723s, 7446,
       "clip.mp4 → keyed.mp4 · clave · 7446/100000 fotogramas · 7% · 2.0 fps · 1:02:03 · quedan "
       "12:51:17"},
      {"a live source's dropped frames count as passed, in the share and the time left", 300, 5s,
       50,
       "clip.mp4 → keyed.mp4 · clave · 50/300 fotogramas · 50% · 100 descartados · 10.0 fps · "
       "0:05 · quedan 0:05",
       100},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, true, false, clock.Function());
    progress.Begin("videos/clip.mp4", "out/keyed.mp4");
    progress.Start(Phase::Key, c.total);
    // Discards the line that Start has already drawn.
    Take(out);
    clock.now += c.elapsed;

    progress.Update(c.done, c.dropped);

    // The carriage return goes back to the start of the line and the escape sequence erases what
    // is left of it, so a shorter line leaves no tail of a longer one.
    EXPECT_EQ(Take(out), "\r" + c.line + "\033[K");
  }
}

// The clock moves by advance first, then Update is called with done; shown says whether that call
// must write.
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
  progress.Begin("clip.mp4", "keyed.mp4");
  progress.Start(Phase::Key, 100);
  const std::string start = Take(out);
  // A terminal gets a line as soon as the phase starts, a log gets nothing yet.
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
      // A log must hold no cursor movement or escape sequence, just whole lines.
      EXPECT_EQ(text.find_first_of("\r\033"), std::string::npos) << text;
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

TEST(Progress, TerminalRedrawsAtMostTenTimesASecondAndOnlyWithNews) {
  // The interval counts from the last line drawn, not from the last Update: the fourth step comes
  // 10 ms after the third but 210 ms after the last line, so it is drawn.
  ExpectShown(true, {
                        {50ms, 5, false},    // too soon after the start
                        {50ms, 10, true},    // a tenth of a second since the last
                        {200ms, 10, false},  // nothing new
                        {10ms, 11, true},    // new, and long since the last
                        {10ms, 50, false},   // too soon
                        {10ms, 100, true},   // the last frame, soon or not
                    });
}

TEST(Progress, ElsewhereWritesAPlainLineEveryFiveSeconds) {
  // The intervals add up across silent updates: 4 s + 1 s gives the first line, 1 s + 3 s + 1 s
  // the second. The last step waits 10 s but brings no new count, so nothing is written.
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
    progress.Begin("clip.mp4", "keyed.mp4");
    progress.Start(Phase::Plate, 0);
    // The plate phase gets time but no updates: its 2 s must still count in the summary, where 480
    // frames over 2 s + 8 s make 48.0 fps.
    clock.now += 2s;
    progress.Start(Phase::Key, 480);
    clock.now += 8s;
    progress.Update(480);
    const std::string drawn = Take(out);

    progress.Finish(480, "2 fotogramas dañados");

    // Ten seconds for both phases: 48 frames a second.
    const std::string summary =
        "clip.mp4 → keyed.mp4 · 480 fotogramas · 0:10 · 48.0 fps · 2 fotogramas dañados\n";
    // On a terminal the drawn line has no newline of its own, so the summary must bring one first
    // or it would overwrite that line.
    EXPECT_EQ(Take(out), (terminal ? "\n" : "") + summary);
    if (terminal) {
      EXPECT_EQ(drawn.substr(drawn.size() - 3), "\033[K");
    }
  }
}

// One step of a batch: a job that begins (or none when empty), a phase that starts (or none when
// total is negative), time, frames done, and the line then.
struct JobStep {
  std::string name;
  std::string file;
  Phase phase;
  int64_t total;
  Duration elapsed;
  int64_t done;
  std::string line;
  int64_t dropped = 0;
};

// The elapsed time runs over the whole job, but the speed is the phase's own. In the first key,
// 400 frames take 6 s, so the 600 left need 9 s, and the time shown is 2 + 6 = 8 s. That key ends
// at 15 s for 1000 frames, which is the pace that the second job's plate pass relies on.
TEST(Progress, TimeIsTheJobsAndTimeLeftTheKeysOnceAKeyHasBeenTimed) {
  // Each job: a plate pass of 200 frames, then 1000 frames to key.
  const JobStep steps[] = {
      {"the first plate pass: the key's pace is not known yet", "a.mp4", Phase::Plate, 200, 2s, 100,
       "a.mp4 → a-keyed.mp4 · placa · 100/200 fotogramas · 50% · 50.0 fps · 0:02"},
      {"the key goes on from the plate's time, at its own pace", "", Phase::Key, 1000, 6s, 400,
       "a.mp4 → a-keyed.mp4 · clave · 400/1000 fotogramas · 40% · 66.7 fps · 0:08 · quedan 0:09"},
      {"its end", "", Phase::Key, -1, 9s, 1000,
       "a.mp4 → a-keyed.mp4 · clave · 1000/1000 fotogramas · 100% · 66.7 fps · 0:17"},
      // 15 ms a frame to key, from the first job: 1 s of plate and 15 s of key left.
      {"the next plate pass counts the key still to come", "b.mp4", Phase::Plate, 200, 1s, 100,
       "b.mp4 → b-keyed.mp4 · placa · 100/200 fotogramas · 50% · 100.0 fps · 0:01 · quedan 0:16"},
  };
  // One Progress serves both jobs; a new one for each would forget the pace of the first key.
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, true, false, clock.Function());
  for (const JobStep& step : steps) {
    SCOPED_TRACE(step.name);
    if (!step.file.empty()) {
      // On the first step this runs before any job has begun. What it writes is discarded by Take
      // below.
      progress.Finish(0, "");
      progress.Begin(step.file, step.file.substr(0, 1) + "-keyed.mp4");
      progress.Expect(1000);
    }
    // A negative total leaves the running phase alone, so its time goes on adding up: 6 s, then 9
    // s more.
    if (step.total >= 0) progress.Start(step.phase, step.total);
    Take(out);
    clock.now += step.elapsed;

    progress.Update(step.done);

    EXPECT_EQ(Take(out), "\r" + step.line + "\033[K");
  }
}

TEST(Progress, WithoutTheFramesToKeyTheJobHasNoTimeLeft) {
  struct Case {
    std::string name;
    // The frames announced through Expect; 0 when the source has no known end.
    int64_t expected;
    Phase phase;
    int64_t total;
    bool known;
  };
  const Case cases[] = {
      {"a first plate pass: the key's pace is not known yet", 500, Phase::Plate, 200, false},
      {"a live source's plate: the key has no end", 0, Phase::Plate, 90, false},
      {"a plate video of unknown length", 500, Phase::Plate, 0, false},
      {"a live source's key", 0, Phase::Key, 0, false},
      {"a picture plate: only the key", 500, Phase::Key, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, false, false, clock.Function());
    progress.Begin("clip.mp4", "keyed.mp4");
    progress.Expect(c.expected);
    progress.Start(c.phase, c.total);
    clock.now += 1s;
    progress.Update(10);

    // A negative result means that the time left is unknown. It is asked for directly, since a log
    // would not have written a line after 1 s.
    EXPECT_EQ(progress.SecondsLeft(clock.now) >= 0, c.known);
  }
}

TEST(Progress, ForScriptsWritesBlocksTwiceASecondAndEndsWithProgressEnd) {
  std::ostringstream out, machine;
  FakeClock clock;
  // Quiet hides the line for people, not the blocks.
  Progress progress(out, false, true, clock.Function(), &machine);
  progress.Begin("videos/clip.mp4", "keyed.mp4");
  // A live run: of 110 frames, one in eleven is dropped.
  progress.Expect(110);
  progress.Start(Phase::Plate, 50);
  // 50 updates of 20 ms make the plate phase last exactly 1 s.
  for (int frame = 1; frame <= 50; ++frame) {
    clock.now += 20ms;
    progress.Update(frame);
  }
  progress.Start(Phase::Key, 110);
  // 100 updates of 50 ms last 5 s, and frame / 10 reaches 10 dropped, so 100 written and 10
  // dropped make up the 110.
  for (int frame = 1; frame <= 100; ++frame) {
    clock.now += 50ms;
    progress.Update(frame, frame / 10);
  }
  progress.Finish(100, "");
  progress.End();

  EXPECT_EQ(out.str(), "");
  std::istringstream lines(machine.str());
  const auto blocks = ReadProgressBlocks(lines);
  // Each phase's start and every half second of it (1 s of plate, 5 s of key, the last frame on
  // the last half second), the file's end, and the end of everything.
  ASSERT_EQ(blocks.size(), 1u + 2 + 1 + 10 + 1 + 1);
  // Block 8 is the key at 2.5 s, after three blocks of plate and the key's start and four half
  // seconds. By then 50 frames are written and 5 dropped, so 55 of 110 took 2.5 s and the other 55
  // need as long. The speed is 50 / 2.5 = 20, and the elapsed time includes the plate's second.
  const std::map<std::string, std::string> middle = {{"input", "videos/clip.mp4"},
                                                     {"output", "keyed.mp4"},
                                                     {"phase", "clave"},
                                                     {"frame", "50"},
                                                     {"total", "110"},
                                                     {"dropped", "5"},
                                                     {"fps", "20.00"},
                                                     {"elapsed", "3.500"},
                                                     {"remaining", "2.500"},
                                                     {"progress", "continue"}};
  EXPECT_EQ(blocks[8], middle);
  EXPECT_EQ(blocks[0].at("phase"), "placa");
  // No frame has been timed when the plate starts, so there is no estimate to give.
  EXPECT_EQ(blocks[0].at("remaining"), "N/A");
  double elapsed = 0;
  for (const auto& block : blocks) {
    // The time must not start again at zero when the phase changes, nor in the closing blocks.
    EXPECT_GE(std::stod(block.at("elapsed")), elapsed);
    elapsed = std::stod(block.at("elapsed"));
  }
  // The last block but one comes from Finish, the last one from End.
  EXPECT_EQ(blocks[blocks.size() - 2].at("remaining"), "0.000");
  EXPECT_EQ(blocks.back().at("progress"), "end");
  EXPECT_EQ(blocks.back().at("frame"), "100");
}

TEST(Progress, MessageClearsTheLineWhichComesBackOnTheNextUpdate) {
  std::ostringstream out;
  FakeClock clock;
  Progress progress(out, true, false, clock.Function());
  progress.Begin("clip.mp4", "keyed.mp4");
  progress.Start(Phase::Key, 100);
  Take(out);

  progress.Message("clip.mp4: fotograma 7 dañado", false);
  EXPECT_EQ(Take(out), "\r\033[Kclip.mp4: fotograma 7 dañado\n");

  clock.now += 100ms;
  // The count is still 0, which would normally be no news, but the message wiped the line and so
  // it must be drawn again.
  progress.Update(0);
  EXPECT_NE(Take(out).find("\rclip.mp4 → keyed.mp4 · clave · 0/100"), std::string::npos);
}

TEST(Progress, QuietShowsOnlyErrors) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    std::ostringstream out;
    FakeClock clock;
    Progress progress(out, terminal, true, clock.Function());
    progress.Begin("clip.mp4", "keyed.mp4");
    progress.Start(Phase::Key, 100);
    clock.now += 10s;
    progress.Update(100);
    progress.Message("una nota", false);
    progress.Finish(100, "");
    EXPECT_EQ(Take(out), "");

    // The second argument marks an error, which gets through quiet mode. With no line on the
    // screen, there is nothing to erase before it.
    progress.Message("clip.mp4: no se puede leer", true);
    EXPECT_EQ(Take(out), "clip.mp4: no se puede leer\n");
  }
}

}  // namespace
