#pragma once
// Ctrl-C and SIGTERM as requests to stop between frames, so that the render can remove what it
// had not finished; and writes that fail with an error instead of killing the process.

#include <atomic>
#include <csignal>

class Interruption {
 public:
  // Blocks SIGINT and SIGTERM for the process: build it before any thread starts, so that every
  // thread inherits the block and the signal waits to be asked about. Ignores SIGPIPE and SIGXFSZ.
  Interruption();
  // Restores SIGPIPE and SIGXFSZ. SIGINT and SIGTERM stay blocked: one that came after the last
  // frame was asked about has nothing left to stop, and unblocked it would kill the process on its
  // way out, the output written, with the status of a run that wrote nothing.
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // True once SIGINT or SIGTERM has arrived; cheap enough to ask once a frame, from any thread
  // (the plate pass reads on two).
  bool Requested();
  // The exit status a shell expects after the signal: 128 + its number.
  int ExitStatus() const { return 128 + signal_; }

 private:
  std::atomic<int> signal_{0};
  struct sigaction savedPipe_;
  struct sigaction savedFileSize_;
};
