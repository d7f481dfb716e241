// fondilux-render: keys whole video files into new ones, without a screen.

#include <unistd.h>

#include <iostream>

#include "common/Memory.h"
#include "render/Batch.h"
#include "render/ExitCode.h"
#include "render/Interruption.h"
#include "render/Options.h"
#include "render/Progress.h"
#include "render/media/FFmpegError.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread leaves Ctrl-C to the frame loop.
  Interruption interruption;
  QuietLibraryLogs();
  KeepFrameBuffersInProcess();

  Invocation invocation;
  try {
    invocation = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "fondilux-render: " << error.what() << "\n"
              << "Escriba «fondilux-render --help» para ver las opciones.\n";
    return ExitBadUsage;
  }
  if (!invocation.textToPrint.empty()) {
    std::cout << invocation.textToPrint;
    return ExitDone;
  }
  Progress progress(std::cerr, isatty(STDERR_FILENO), invocation.settings.quiet);
  return RunBatch(invocation.settings, progress, interruption);
}
