#pragma once
// The command line of fondilux-render: parsed into Settings and checked before any work.

#include <stdexcept>
#include <string>
#include <vector>

#include "render/Settings.h"

// A bad option or value; what() is the message for the user, in Spanish.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the command line asks: settings to run, or text to print and leave (help, version).
struct Invocation {
  Settings settings;
  std::string textToPrint;  // non-empty for --help and --version: print it and exit 0
};

// args excludes the program name. Throws UsageError. Checks only what needs no file: files are
// opened by the jobs.
Invocation ParseOptions(const std::vector<std::string>& args);
