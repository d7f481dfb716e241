/*
 * Keeps the counts and times of the current job and turns them into a status line, a closing
 * summary and key=value blocks. A job runs Begin, Expect, Start for each phase, Update as frames
 * pass, then Finish; End follows the last job. Begin clears the job's counts but keeps
 * keySecondsPerFrame_, which lets one job's key pace predict the next one's. The blocks go out
 * whether or not quiet is set, as quiet governs only out_.
 */
#include "render/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

using namespace std::chrono_literals;

// About ten redraws a second look smooth and cost nothing.
constexpr auto RedrawInterval = 100ms;
// Often enough for a log to show the work goes on, seldom enough to stay short.
constexpr auto LogInterval = 5s;
// As often as ffmpeg's -progress writes by default.
constexpr auto MachineInterval = 500ms;
// The terminal sequence that erases from the cursor to the end of the line.
constexpr const char* ClearToEnd = "\033[K";
constexpr const char* Separator = " · ";

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// m:ss, or h:mm:ss from an hour on.
std::string TimeText(double seconds) {
  // The fraction is cut off, not rounded: 59.9 shows as 0:59, and 3725 as 1:02:05.
  const auto whole = static_cast<long long>(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string Speed(double framesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f fps", framesPerSecond);
  return text;
}

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Plate:
      return "placa";
    case Phase::Key:
      break;
    case Phase::Join:
      return "unión";
  }
  return "clave";
}

std::string Decimal(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

// out is held by reference and machine by pointer, so both streams must outlive this object. Time
// comes only from clock, so a caller can supply its own.
Progress::Progress(std::ostream& out, bool terminal, bool quiet, Clock clock, std::ostream* machine)
    : out_(out), terminal_(terminal), quiet_(quiet), clock_(std::move(clock)), machine_(machine) {}

void Progress::Begin(const std::string& file, const std::string& output, const std::string& part) {
  const TimePoint now = clock_();
  file_ = file;
  output_ = output;
  part_ = part;
  expected_ = 0;
  total_ = 0;
  done_ = 0;
  dropped_ = 0;
  fileStart_ = now;
  phaseStart_ = now;
  // Counting from now makes a plain log wait a full LogInterval before its first line.
  lastShown_ = now;
}

void Progress::Expect(int64_t frames) {
  expected_ = frames;
}

void Progress::Start(Phase phase, int64_t total) {
  const TimePoint now = clock_();
  phase_ = phase;
  total_ = total;
  done_ = 0;
  phaseStart_ = now;
  // No real count equals -1, so the first Update of the phase is not taken for a repeat, even at 0
  // frames.
  shownDone_ = -1;
  // No time has passed in the phase yet, so this block gives remaining as N/A.
  if (machine_) WriteBlock(now, "continue", SecondsLeft(now));
  if (terminal_ && !quiet_) Redraw(now);
}

void Progress::Update(int64_t done, int64_t dropped) {
  done_ = done;
  dropped_ = dropped;
  const TimePoint now = clock_();
  // The block for the last frame is written even inside the interval, so a reader sees frame reach
  // total.
  if (machine_ && (now - lastWritten_ >= MachineInterval || done == total_)) {
    WriteBlock(now, "continue", SecondsLeft(now));
  }
  if (quiet_ || done == shownDone_) return;
  if (terminal_) {
    // The last frame is always drawn, so that the line left above the summary is complete.
    if (now - lastShown_ >= RedrawInterval || done == total_) Redraw(now);
  } else if (now - lastShown_ >= LogInterval) {
    out_ << Line(now) << '\n' << std::flush;
    lastShown_ = now;
    shownDone_ = done;
  }
}

void Progress::Finish(int64_t frames, const std::string& notes) {
  const TimePoint now = clock_();
  // Must come before done_ is overwritten below. 300 frames keyed in 60 s give 0.2 s a frame,
  // which SecondsLeft uses in the plate pass of later jobs.
  if (phase_ == Phase::Key && done_ > 0) keySecondsPerFrame_ = Seconds(now - phaseStart_) / done_;
  if (machine_) {
    done_ = total_ = frames;
    // Still "continue", because other jobs may follow; End writes the closing mark.
    WriteBlock(now, "continue", 0);
  }
  if (quiet_) return;
  EndLine();
  const double seconds = Seconds(now - fileStart_);
  std::string line = file_ + " → " + output_ + Separator + std::to_string(frames) +
                     (frames == 1 ? " fotograma" : " fotogramas") + Separator + TimeText(seconds);
  // This speed is over the whole job, plate pass included, unlike the phase's own rate in Line.
  if (seconds > 0) line += Separator + Speed(frames / seconds);
  if (!notes.empty()) line += Separator + notes;
  out_ << line << '\n' << std::flush;
}

void Progress::Message(const std::string& text, bool error) {
  if (quiet_ && !error) return;
  // The line in place is erased rather than ended, so the message takes its row. Resetting
  // shownDone_ lets the next Update draw it again below, even at the same count.
  if (lineOpen_) {
    out_ << '\r' << ClearToEnd;
    lineOpen_ = false;
    shownDone_ = -1;
  }
  out_ << text << '\n' << std::flush;
}

void Progress::End() {
  // Repeats the fields of the last block written; if there was none, the progress line stands
  // alone.
  if (machine_) *machine_ << lastBlock_ << "progress=end\n" << std::flush;
}

double Progress::SecondsLeft(TimePoint now) const {
  const double seconds = Seconds(now - phaseStart_);
  // A live source's dropped frames are behind it as much as those written.
  const int64_t passed = done_ + dropped_;
  if (total_ <= 0 || passed == 0 || seconds <= 0) return -1;
  // With 100 in total, 20 done, 5 dropped and 10 s gone, 75 are left at 0.4 s each: 30 s. The max
  // keeps a phase that runs past its total at 0, since a negative result would mean unknown.
  const double phaseLeft = std::max<int64_t>(0, total_ - passed) * seconds / passed;
  if (phase_ != Phase::Plate) return phaseLeft;
  // The plate pass mostly skips frames: only a key already timed tells how long the key will take.
  if (expected_ <= 0 || keySecondsPerFrame_ <= 0) return -1;
  // With 4 s of plate pass left and 500 frames to key at 0.2 s each, this gives 104 s.
  return phaseLeft + expected_ * keySecondsPerFrame_;
}

// Dropped frames do not count here, though they do in the percentage and the time left.
double Progress::PhaseRate(TimePoint now) const {
  const double seconds = Seconds(now - phaseStart_);
  return seconds > 0 ? done_ / seconds : 0;
}

// A path without a slash stays whole: rfind gives npos, and adding one wraps it to 0. Fields whose
// value is unknown or zero, such as the total or the rate, are left out.
std::string Progress::Line(TimePoint now) const {
  // Only the names: a long path would wrap, and a wrapped line cannot be redrawn in place.
  auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  std::string line = name(file_) + " → " + name(output_) + Separator + PhaseName(phase_) +
                     Separator + std::to_string(done_) +
                     (total_ > 0 ? "/" + std::to_string(total_) : "") + " fotogramas";
  // Integer division rounds down, so 199 of 200 shows 99%, and 100% appears only once the total is
  // reached.
  if (total_ > 0) line += Separator + std::to_string((done_ + dropped_) * 100 / total_) + "%";
  if (dropped_ > 0) line += Separator + std::to_string(dropped_) + " descartados";
  const double rate = PhaseRate(now);
  if (rate > 0) line += Separator + Speed(rate);
  line += Separator + TimeText(Seconds(now - fileStart_));
  const double left = SecondsLeft(now);
  // Rounded up, so that it never shows 0:00 before the end.
  if (left > 0) line += std::string(Separator) + "quedan " + TimeText(std::ceil(left));
  return line;
}

void Progress::Redraw(TimePoint now) {
  // The new text goes over the old, and clearing afterwards removes the tail of a longer earlier
  // line.
  out_ << '\r' << Line(now) << ClearToEnd << std::flush;
  lineOpen_ = true;
  lastShown_ = now;
  shownDone_ = done_;
}

void Progress::EndLine() {
  if (!lineOpen_) return;
  out_ << '\n';
  lineOpen_ = false;
}

// machine_ must not be null; callers check it. The fields are kept in lastBlock_ without the
// progress line, so that End can send them again with another state.
void Progress::WriteBlock(TimePoint now, const char* state, double left) {
  lastBlock_ = "input=" + file_ + "\noutput=" + output_ + (part_.empty() ? "" : "\npart=" + part_) +
               "\nphase=" + PhaseName(phase_) + "\nframe=" + std::to_string(done_) +
               "\ntotal=" + std::to_string(total_) + "\ndropped=" + std::to_string(dropped_) +
               "\nfps=" + Decimal(PhaseRate(now), 2) +
               "\nelapsed=" + Decimal(Seconds(now - fileStart_), 3) +
               "\nremaining=" + (left >= 0 ? Decimal(left, 3) : "N/A") + "\n";
  *machine_ << lastBlock_ << "progress=" << state << '\n' << std::flush;
  // Blocks from Start and Finish also set this, so the next one from Update waits its interval
  // after them.
  lastWritten_ = now;
}
