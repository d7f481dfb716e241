// fondilux-render: keys whole video files into new ones, without a screen.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/Memory.h"
#include "render/Batch.h"
#include "render/ExitCode.h"
#include "render/Interruption.h"
#include "render/Options.h"
#include "render/Progress.h"
#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"

namespace {

// Compares the files themselves, not their spelling, so a symlink or hard link to a listed file
// matches too. A path that does not exist yet gives an error and false, which lets a new progress
// file through.
bool IsOneOf(const std::string& path, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::error_code error;
    if (std::filesystem::equivalent(path, file, error)) return true;
  }
  return false;
}

}  // namespace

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
  const Settings& settings = invocation.settings;
  // Declared before progress, which keeps a pointer to it, so that the stream is destroyed after
  // its user. With no --progress, machine stays null and no blocks are written.
  std::ofstream progressFile;
  std::ostream* machine = nullptr;
  if (settings.progress == StandardOutput) {
    machine = &std::cout;
  } else if (!settings.progress.empty()) {
    // This has to come before open, which empties an existing file: an input named here would be
    // lost before it was read.
    if (IsOneOf(settings.progress, FilesNotToReplace(settings))) {
      std::cerr << "fondilux-render: --progress no puede escribir en «" << settings.progress
                << "», que el programa lee.\n";
      return ExitBadUsage;
    }
    progressFile.open(settings.progress);
    if (!progressFile) {
      std::cerr << "fondilux-render: No se puede escribir el progreso en «" << settings.progress
                << "».\n";
      return ExitOutputFailed;
    }
    machine = &progressFile;
  }
  // What people read goes to standard error, so standard output can carry the key=value blocks
  // alone.
  Progress progress(std::cerr, isatty(STDERR_FILENO), settings.quiet,
                    std::chrono::steady_clock::now, machine);
  // Catching here also guarantees that the stack unwinds and destructors run, which an uncaught
  // exception does not.
  try {
    return RunBatch(settings, progress, interruption);
  } catch (const std::exception& error) {
    std::cerr << "fondilux-render: " << InternalFault(std::string("(") + error.what() + ")")
              << "\n";
    return ExitInternalFault;
  }
}
