#pragma once
// How fondilux-render fails. Every failure is an exception that travels up to render/main.cpp
// (the command line) or render/Batch.cpp (each job, in FailureOf), the only places that report
// them and choose the exit status (render/ExitCode.h); elsewhere one is caught only to be thrown
// again as another that says more (a plate that is no video becomes an InputError), or to carry
// it across threads (render/Pipeline.cpp).
//
//   exit 2    UsageError (render/Options.h): the command line is wrong; nothing was done.
//   exit 1    InputError (here): the input, its plate or its backdrop cannot be used.
//   exit 1, 3 MediaError (render/media/FFmpegError.h): its side says whose, reading or writing.
//   exit 3    OutputError (here): the output cannot, or must not, be written.
//   128 + N   Interrupted (here): signal N (Ctrl-C, SIGTERM); unfinished files are removed.
//   exit 70   anything else: a fault of the program itself, never of the user's files; the
//             message says so and asks for a report.
//
// UsageError, InputError, OutputError and MediaError carry a message in Spanish that names the
// file and the cause, written where the fault is found; the catcher adds only the program's name.
// A failed job does not stop the next: the batch ends with the worst status of its jobs, an
// internal fault above an output's, and an output's above an input's. matte/ throws
// std::invalid_argument when a caller breaks its rules (matte/Arguments.h): in the render
// that is the program's fault, so exit 70 too.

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
