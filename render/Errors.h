#pragma once
// How a job fails, by whose fault: the input (or a file that goes with it), or a stop request.
// Output failures are OutputError (render/SafeOutput.h) and MediaError when writing.

#include <stdexcept>

// The input, a plate or a backdrop cannot be used; what() says why, in Spanish.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ctrl-C or SIGTERM arrived; the job removed what it had not finished.
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrumpido"; }
};
