#include "render/Batch.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <opencv2/core.hpp>

#include "render/Errors.h"
#include "render/ExitCode.h"
#include "render/Job.h"
#include "render/Parts.h"
#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"

namespace {

// An error line, as other command-line programs sign theirs: a script's log shows who said it.
std::string Signed(const std::string& message) {
  return "fondilux-render: " + message;
}

struct JobFailure {
  int status = ExitDone;
  std::string message;
};

// What a job's exception means, as render/Errors.h lists it: its exit status and its message.
JobFailure FailureOf(const std::exception_ptr& error, const std::string& input) {
  try {
    std::rethrow_exception(error);
  } catch (const MediaError& media) {
    return {media.side == MediaError::Side::Reading ? ExitInputFailed : ExitOutputFailed,
            media.what()};
  } catch (const InputError& input) {
    return {ExitInputFailed, input.what()};
  } catch (const OutputError& output) {
    return {ExitOutputFailed, output.what()};
  } catch (const std::exception& fault) {
    return {ExitInternalFault, InternalFault("con «" + input + "»: " + fault.what())};
  } catch (...) {
    return {ExitInternalFault, InternalFault("con «" + input + "»")};
  }
}

std::string NotesText(const JobReport& report) {
  std::string text;
  auto add = [&](const std::string& note) { text += (text.empty() ? "" : "; ") + note; };
  if (report.damagedFrames > 0) {
    add(std::to_string(report.damagedFrames) + " fotogramas dañados");
  }
  if (report.droppedFrames > 0) {
    add(std::to_string(report.droppedFrames) + " fotogramas descartados (la salida iba más lenta)");
  }
  for (const std::string& note : report.notes) add(note);
  return text;
}

}  // namespace

std::string InternalFault(const std::string& what) {
  return "Fallo interno del programa " + what +
         ". Es un error de fondilux-render, no de los archivos ni de las opciones: avise a "
         "quien lo mantiene, con la orden que lo produjo.";
}

std::vector<std::string> FilesNotToReplace(const Settings& settings) {
  std::vector<std::string> files = settings.inputs;
  if (!settings.plateFile.empty()) files.push_back(settings.plateFile);
  if (!settings.backdropFile.empty()) files.push_back(settings.backdropFile);
  return files;
}

std::string OutputFor(const Settings& settings, const std::string& input) {
  if (settings.plateOnly) return settings.savePlate;
  if (settings.outputDirectory.empty()) return settings.output;
  const std::filesystem::path name = std::filesystem::path(input).stem();
  return (std::filesystem::path(settings.outputDirectory) /
          (name.string() + "-keyed." + settings.format))
      .string();
}

namespace {

// The folders made for the outputs, removed again at the end when nothing went into them, so that
// a run whose every job failed leaves no trace.
class MadeFolders {
 public:
  // Makes folder and whichever folders above it are missing; false, with error, when it cannot.
  bool Make(const std::filesystem::path& folder, std::error_code& error) {
    std::error_code absent;
    for (auto above = folder; !above.empty() && !std::filesystem::exists(above, absent);
         above = above.parent_path()) {
      made_.push_back(above);
    }
    return std::filesystem::create_directories(folder, error) || !error;
  }
  // The deepest first; a folder that holds something stays.
  ~MadeFolders() {
    std::error_code notEmpty;
    for (const auto& folder : made_) std::filesystem::remove(folder, notEmpty);
  }

 private:
  std::vector<std::filesystem::path> made_;
};

// The key's threads when the number is left to the machine: half its processors, the codecs' own
// threads taking the rest (OpenCV's workers spin while they wait for the next pass, which takes
// from an encoder running beside them), but no fewer than 4 while it has them: on 4, half was
// slower.
int KeyThreads(int processors) {
  return std::max(std::min(processors, 4), (processors + 1) / 2);
}

int RunJobs(const Settings& settings, Progress& progress, Interruption& interruption) {
  cv::setNumThreads(settings.threads > 0 ? settings.threads : KeyThreads(cv::getNumberOfCPUs()));
  // The folder the outputs go into is made as needed, whichever way it was named.
  std::string folder = settings.outputDirectory;
  if (!settings.output.empty() && settings.output != StandardOutput && !IsDevice(settings.output)) {
    folder = std::filesystem::path(settings.output).parent_path().string();
  }
  MadeFolders made;
  std::error_code error;
  if (!folder.empty() && !made.Make(folder, error)) {
    progress.Message(Signed("No se puede crear la carpeta «" + folder +
                            "»: " + SystemCause(error.value()) + "."),
                     true);
    return ExitOutputFailed;
  }
  std::vector<std::string> protectedFiles = FilesNotToReplace(settings);
  std::vector<std::string> summary;
  // The worst so far: the statuses grow with how bad a failure is.
  int status = ExitDone;
  std::vector<std::string> inputs = settings.inputs;
  if (settings.camera) inputs = {"cámara " + std::to_string(*settings.camera)};
  // The parts join into one output, in one job.
  if (settings.join) inputs = {std::to_string(settings.inputs.size()) + " partes"};
  const std::string part = settings.part ? std::to_string(settings.part->index) + "/" +
                                               std::to_string(settings.part->count)
                                         : "";
  for (const std::string& input : inputs) {
    const std::string output = OutputFor(settings, input);
    progress.Begin(input, output, part);
    const Work work{[&](int64_t frames) { progress.Expect(frames); },
                    [&](Phase phase, int64_t total) { progress.Start(phase, total); },
                    [&](int64_t done, int64_t dropped) { progress.Update(done, dropped); },
                    [&] { return interruption.Requested(); },
                    [&](const std::string& text) { progress.Message(text, true); },
                    [&](const std::string& text) { progress.Message(text, false); }};
    JobFailure failure;
    try {
      const JobReport report = settings.join
                                   ? JoinParts(settings, output, protectedFiles, work)
                                   : RunJob(settings, input, output, protectedFiles, work);
      progress.Finish(report.frames, NotesText(report));
      summary.push_back("  " + input + " → " + output);
      // A later input of the same name must not replace this output.
      protectedFiles.push_back(output);
      continue;
    } catch (const Interrupted&) {
      progress.Message(Signed("Interrumpido: no se ha escrito «" + output + "»."), true);
      return interruption.ExitStatus();
    } catch (const MediaError& error) {
      if (output == StandardOutput && IsClosedPipe(error)) {
        // Whoever read the stream has had enough: a normal end for a live picture.
        progress.Message("El programa que leía la salida la ha cerrado; fin.", false);
        continue;
      }
      failure = FailureOf(std::current_exception(), input);
    } catch (...) {
      failure = FailureOf(std::current_exception(), input);
    }
    status = std::max(status, failure.status);
    progress.Message(Signed(failure.message), true);
    summary.push_back("  " + input + ": ERROR: " + failure.message);
  }
  if (inputs.size() > 1) {
    std::string text = "Resumen:";
    for (const std::string& line : summary) text += "\n" + line;
    progress.Message(text, status != ExitDone);
  }
  return status;
}

}  // namespace

int RunBatch(const Settings& settings, Progress& progress, Interruption& interruption) {
  const int status = RunJobs(settings, progress, interruption);
  progress.End();
  return status;
}
