#pragma once
// How fondilux-render fails. Every failure is an exception that travels up to render/main.cpp
// (the command line) or render/Batch.cpp (each job), the only places that catch them, print them
// through one function and choose the exit status (render/ExitCode.h):
//
//   UsageError (render/Options.h)      the command line is wrong; nothing was done.      exit 2
//   InputError (here)                  the input, its plate or its backdrop is unusable. exit 1
//   MediaError (render/media/FFmpegError.h), its side says whose fault:
//                                      Reading: as InputError; Writing: as OutputError.
//   OutputError (here)                 the output cannot (or must not) be written.       exit 3
//   Interrupted (here)                 Ctrl-C or SIGTERM; unfinished files are removed. 128 +
//   signal anything else                      a fault of the program itself, never of the user's
//                                      files: reported as such.                           exit 70
//
// The first four carry a message in Spanish that names the file and the cause, written where the
// fault is found; the catcher adds only the program's name. A failed job does not stop the next:
// the batch ends with the worst status of its jobs, an internal fault above an output's, and an
// output's above an input's. render/matte/ throws std::invalid_argument when a caller breaks its
// rules (render/matte/Arguments.h): in the render that is the program's fault, so exit 70 too.

#include <stdexcept>

// The input, a plate or a backdrop cannot be used; what() says why, in Spanish.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The output cannot be written, or must not be; what() names the path and the cause in Spanish.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ctrl-C or SIGTERM arrived; the job removed what it had not finished. Thrown only by
// Work::StopIfRequested (render/Work.h).
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrumpido"; }
};
