#pragma once
// The exit statuses of fondilux-render, as --help and the README list them; which error gives
// which is in render/Errors.h.

enum ExitCode {
  ExitDone = 0,
  ExitInputFailed = 1,     // one input or more could not be keyed
  ExitBadUsage = 2,        // bad option or value; nothing was done
  ExitOutputFailed = 3,    // an output could not be written (or would overwrite)
  ExitInternalFault = 70,  // a fault of the program, not of the files (sysexits' EX_SOFTWARE)
  // Ctrl-C: 128 and the signal, as shells report it (143 for SIGTERM); what was unfinished is
  // removed.
  ExitInterrupted = 130,
};
