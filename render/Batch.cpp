#include "render/Batch.h"

#include <filesystem>

#include <opencv2/core.hpp>

#include "render/Errors.h"
#include "render/ExitCode.h"
#include "render/Job.h"
#include "render/SafeOutput.h"
#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"

namespace {

std::vector<std::string> FilesNotToReplace(const Settings& settings) {
  std::vector<std::string> files = settings.inputs;
  if (!settings.plateFile.empty()) files.push_back(settings.plateFile);
  if (!settings.backdropFile.empty()) files.push_back(settings.backdropFile);
  return files;
}

// An error line, as other command-line programs sign theirs: a script's log shows who said it.
std::string Signed(const std::string& message) {
  return "fondilux-render: " + message;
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

std::string OutputFor(const Settings& settings, const std::string& input) {
  if (settings.plateOnly) return settings.savePlate;
  if (settings.outputDirectory.empty()) return settings.output;
  const std::filesystem::path name = std::filesystem::path(input).stem();
  return (std::filesystem::path(settings.outputDirectory) /
          (name.string() + "-keyed." + settings.format))
      .string();
}

int RunBatch(const Settings& settings, Progress& progress, Interruption& interruption) {
  // OpenCV's own default when 0: as many as the machine has.
  cv::setNumThreads(settings.threads > 0 ? settings.threads : -1);
  // The folder the outputs go into is made as needed, whichever way it was named.
  std::string folder = settings.outputDirectory;
  if (!settings.output.empty() && settings.output != StandardOutput && !IsDevice(settings.output)) {
    folder = std::filesystem::path(settings.output).parent_path().string();
  }
  std::error_code error;
  if (!folder.empty() && !std::filesystem::create_directories(folder, error) && error) {
    progress.Message(Signed("No se puede crear la carpeta «" + folder +
                            "»: " + SystemCause(error.value()) + "."),
                     true);
    return ExitOutputFailed;
  }
  std::vector<std::string> protectedFiles = FilesNotToReplace(settings);
  std::vector<std::string> summary;
  bool inputFailed = false;
  bool outputFailed = false;
  std::vector<std::string> inputs = settings.inputs;
  if (settings.camera) inputs = {"cámara " + std::to_string(*settings.camera)};
  for (const std::string& input : inputs) {
    const std::string output = OutputFor(settings, input);
    const JobEvents events{
        [&](const std::string& phase, int64_t total) { progress.Start(input, phase, total); },
        [&](int64_t done, int64_t dropped) { progress.Update(done, dropped); },
        [&] { return interruption.Requested(); },
        [&](const std::string& text) { progress.Message(text, true); }};
    std::string failure;
    try {
      const JobReport report = RunJob(settings, input, output, protectedFiles, events);
      progress.Finish(input, report.frames, output, NotesText(report));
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
      (error.side == MediaError::Side::Reading ? inputFailed : outputFailed) = true;
      failure = error.what();
    } catch (const InputError& error) {
      inputFailed = true;
      failure = error.what();
    } catch (const OutputError& error) {
      outputFailed = true;
      failure = error.what();
    } catch (const std::exception& error) {
      inputFailed = true;
      failure = "«" + input + "»: " + error.what();
    }
    progress.Message(Signed(failure), true);
    summary.push_back("  " + input + ": ERROR: " + failure);
  }
  if (inputs.size() > 1) {
    std::string text = "Resumen:";
    for (const std::string& line : summary) text += "\n" + line;
    progress.Message(text, inputFailed || outputFailed);
  }
  if (outputFailed) return ExitOutputFailed;
  if (inputFailed) return ExitInputFailed;
  return ExitDone;
}
