#pragma once
// What the render tells the user while it works: on a terminal one line that updates in place,
// elsewhere a plain line every few seconds; with quiet, nothing but errors. Beside it, for scripts,
// key=value blocks as ffmpeg's -progress writes them (--progress).
//
// The time shown is the whole job's, from its start, over both phases; the time left is the whole
// job's too: in the key, its frames left at its pace; in the plate pass, which mostly skips frames
// and so says nothing of the key's pace, the pass's own left plus the key's frames at the pace the
// last job keyed at, and nothing before any job has.

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "render/Work.h"

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // machine: where the key=value blocks go, or nothing.
  Progress(std::ostream& out, bool terminal, bool quiet,
           Clock clock = std::chrono::steady_clock::now, std::ostream* machine = nullptr);

  // A job begins: the input and where its output goes, and which part of the input it keys
  // ("2/4"), if one.
  void Begin(const std::string& file, const std::string& output, const std::string& part = "");
  // The frames the job will key; 0 when unknown.
  void Expect(int64_t frames);
  // A phase of the job begins; total 0 when unknown.
  void Start(Phase phase, int64_t total);
  // done frames of the phase so far, and live frames dropped; draws only when there is something
  // new to show.
  void Update(int64_t done, int64_t dropped = 0);
  // The end of the job: frames, time, speed and where the output went (and notes such as damaged
  // frames).
  void Finish(int64_t frames, const std::string& notes);
  // A message about a file (an error, or a note); never hidden by quiet when it is an error.
  void Message(const std::string& text, bool error);
  // Every job has ended: the last block, marked progress=end.
  void End();

  // The seconds the job has left, as the header says; negative when unknown.
  double SecondsLeft(std::chrono::steady_clock::time_point now) const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  std::string Line(TimePoint now) const;
  void Redraw(TimePoint now);
  // Ends the line drawn in place, so that what follows starts on a line of its own.
  void EndLine();
  // left: seconds, negative when unknown.
  void WriteBlock(TimePoint now, const char* state, double left);
  double PhaseRate(TimePoint now) const;

  std::ostream& out_;
  bool terminal_;
  bool quiet_;
  Clock clock_;
  std::ostream* machine_;
  std::string file_;
  std::string output_;
  std::string part_;
  Phase phase_ = Phase::Key;
  int64_t expected_ = 0;           // the frames the job keys
  double keySecondsPerFrame_ = 0;  // the pace of the last key to finish; 0 before any
  int64_t total_ = 0;
  int64_t done_ = 0;
  int64_t dropped_ = 0;
  int64_t shownDone_ = -1;  // what the last line showed; -1 when it needs showing again
  TimePoint fileStart_{};
  TimePoint phaseStart_{};
  TimePoint lastShown_{};
  TimePoint lastWritten_{};  // the last key=value block
  std::string lastBlock_;    // its lines but progress=
  bool lineOpen_ = false;    // a line drawn in place, not yet ended
};
