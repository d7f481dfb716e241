#pragma once
// What the render tells the user while it works: on a terminal one line that updates in place,
// elsewhere a plain line every few seconds; with quiet, nothing but errors.

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Progress(std::ostream& out, bool terminal, bool quiet,
           Clock clock = std::chrono::steady_clock::now);

  // A new phase of one file ("placa", "clave"); total 0 when unknown.
  void Start(const std::string& file, const std::string& phase, int64_t total);
  // done frames of the phase so far, and live frames dropped; draws only when there is something
  // new to show.
  void Update(int64_t done, int64_t dropped = 0);
  // The end of a file: frames, time, speed and where the output went (and notes such as damaged
  // frames).
  void Finish(const std::string& file, int64_t frames, const std::string& output,
              const std::string& notes);
  // A message about a file (an error, or a note); never hidden by quiet when it is an error.
  void Message(const std::string& text, bool error);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  std::string Line(TimePoint now) const;
  void Redraw(TimePoint now);
  // Ends the line drawn in place, so that what follows starts on a line of its own.
  void EndLine();

  std::ostream& out_;
  bool terminal_;
  bool quiet_;
  Clock clock_;
  std::string file_;
  std::string phase_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int64_t dropped_ = 0;
  int64_t shownDone_ = -1;  // what the last line showed; -1 when it needs showing again
  TimePoint fileStart_{};
  TimePoint phaseStart_{};
  TimePoint lastShown_{};
  bool lineOpen_ = false;  // a line drawn in place, not yet ended
};
