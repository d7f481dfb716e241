/*
 * Blocked stop signals stay pending until Requested takes one with a wait of no time and keeps its
 * number for later calls.
 */
#include "render/Interruption.h"

#include <ctime>

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

Interruption::Interruption() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe_);
  sigaction(SIGXFSZ, &ignore, &savedFileSize_);
}

Interruption::~Interruption() {
  sigaction(SIGPIPE, &savedPipe_, nullptr);
  sigaction(SIGXFSZ, &savedFileSize_, nullptr);
}

bool Interruption::Requested() {
  // Taking a signal uses it up, so without the kept number the next call would answer false.
  if (signal_) return true;
  const sigset_t signals = StopSignals();
  const timespec now{};
  const int arrived = sigtimedwait(&signals, nullptr, &now);
  if (arrived > 0) signal_ = arrived;
  return signal_ != 0;
}
