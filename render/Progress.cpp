#include "render/Progress.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

using namespace std::chrono_literals;

// About ten redraws a second look smooth and cost nothing.
constexpr auto RedrawInterval = 100ms;
// Often enough for a log to show the work goes on, seldom enough to stay short.
constexpr auto LogInterval = 5s;
constexpr const char* ClearToEnd = "\033[K";
constexpr const char* Separator = " · ";

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// m:ss, or h:mm:ss from an hour on.
std::string TimeText(double seconds) {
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

}  // namespace

Progress::Progress(std::ostream& out, bool terminal, bool quiet, Clock clock)
    : out_(out), terminal_(terminal), quiet_(quiet), clock_(std::move(clock)) {}

void Progress::Start(const std::string& file, const std::string& phase, int64_t total) {
  const TimePoint now = clock_();
  if (file != file_) {
    file_ = file;
    fileStart_ = now;
    lastShown_ = now;
  }
  phase_ = phase;
  total_ = total;
  done_ = 0;
  phaseStart_ = now;
  shownDone_ = -1;
  if (terminal_ && !quiet_) Redraw(now);
}

void Progress::Update(int64_t done, int64_t dropped) {
  done_ = done;
  dropped_ = dropped;
  if (quiet_ || done == shownDone_) return;
  const TimePoint now = clock_();
  if (terminal_) {
    // The last frame is always drawn, so that the line left above the summary is complete.
    if (now - lastShown_ >= RedrawInterval || done == total_) Redraw(now);
  } else if (now - lastShown_ >= LogInterval) {
    out_ << Line(now) << '\n' << std::flush;
    lastShown_ = now;
    shownDone_ = done;
  }
}

void Progress::Finish(const std::string& file, int64_t frames, const std::string& output,
                      const std::string& notes) {
  if (quiet_) return;
  EndLine();
  const double seconds = file == file_ ? Seconds(clock_() - fileStart_) : 0;
  std::string line = file + " → " + output + Separator + std::to_string(frames) + " fotogramas" +
                     Separator + TimeText(seconds);
  if (seconds > 0) line += Separator + Speed(frames / seconds);
  if (!notes.empty()) line += Separator + notes;
  out_ << line << '\n' << std::flush;
  // The same name again is a new file, timed from its own start.
  file_.clear();
}

void Progress::Message(const std::string& text, bool error) {
  if (quiet_ && !error) return;
  if (lineOpen_) {
    out_ << '\r' << ClearToEnd;
    lineOpen_ = false;
    shownDone_ = -1;
  }
  out_ << text << '\n' << std::flush;
}

std::string Progress::Line(TimePoint now) const {
  // Only the name: a long path would wrap, and a wrapped line cannot be redrawn in place.
  std::string line = file_.substr(file_.rfind('/') + 1) + Separator + phase_ + Separator +
                     std::to_string(done_) + (total_ > 0 ? "/" + std::to_string(total_) : "") +
                     " fotogramas";
  if (total_ > 0) line += Separator + std::to_string(done_ * 100 / total_) + "%";
  if (dropped_ > 0) line += Separator + std::to_string(dropped_) + " descartados";
  const double seconds = Seconds(now - phaseStart_);
  const double rate = seconds > 0 ? done_ / seconds : 0;
  if (rate > 0) line += Separator + Speed(rate);
  line += Separator + TimeText(seconds);
  if (rate > 0 && total_ > done_) {
    line += std::string(Separator) + "quedan " + TimeText(std::ceil((total_ - done_) / rate));
  }
  return line;
}

void Progress::Redraw(TimePoint now) {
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
