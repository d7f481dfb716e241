#include "render/Job.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include <opencv2/imgcodecs.hpp>

#include "matte/KeyPlate.h"
#include "matte/Keyer.h"
#include "render/BackdropSource.h"
#include "render/Choices.h"
#include "render/Errors.h"
#include "render/KeySteps.h"
#include "render/MaskFile.h"
#include "render/Parts.h"
#include "render/Pipeline.h"
#include "render/PlatePass.h"
#include "render/Preview.h"
#include "render/Realtime.h"
#include "render/SafeOutput.h"
#include "render/media/Formats.h"
#include "render/media/InputFile.h"
#include "render/media/OutputFile.h"
#include "render/media/Times.h"
#include "render/media/VideoDevice.h"

namespace {

// The format's defaults, with the codec and quality the user chose in their place.
VideoEncoding ChooseEncoding(const Settings& settings, const std::string& output, bool alpha) {
  std::optional<VideoEncoding> encoding = DefaultEncoding(output, alpha);
  if (!settings.codec.empty()) {
    const bool sameEncoder = encoding && encoding->encoder == settings.codec;
    if (!sameEncoder) {
      encoding = VideoEncoding{settings.codec, encoding ? encoding->pixelFormat : "",
                               UsualOptions(settings.codec)};
    }
  }
  if (!encoding) throw OutputError("No se sabe escribir «" + output + "».");
  if (settings.quality) {
    for (const auto& quality : QualityOptions(encoding->encoder, *settings.quality)) {
      auto& options = encoding->options;
      options.erase(
          std::remove_if(options.begin(), options.end(),
                         [&](const auto& option) { return option.first == quality.first; }),
          options.end());
      options.push_back(quality);
    }
  }
  return *encoding;
}

// Files written beside the output (the plate, its noise map), under temporary names until the
// output is in place: a failed or interrupted run leaves none of them.
class SideFiles {
 public:
  void Write(const cv::Mat& picture, const std::string& path,
             const std::vector<std::string>& protectedFiles, bool overwrite) {
    auto& saved =
        files_.emplace_back(std::make_unique<SafeOutput>(path, overwrite, protectedFiles));
    if (!cv::imwrite(saved->TemporaryPath(), picture)) {
      throw OutputError("No se puede escribir «" + path + "».");
    }
  }
  // A file an earlier save left beside the one written now, which this save has nothing for: it
  // goes when they are put in place.
  void RemoveOnCommit(std::string path) { stale_.push_back(std::move(path)); }

  // Puts them in place and says where, for the job's report.
  void Commit(std::vector<std::string>& notes) {
    for (const auto& file : files_) {
      file->Commit();
      notes.push_back("guardado «" + file->FinalPath() + "»");
    }
    files_.clear();
    for (const std::string& path : stale_) {
      std::error_code missing;
      std::filesystem::remove(path, missing);
    }
    stale_.clear();
  }

 private:
  std::vector<std::unique_ptr<SafeOutput>> files_;
  std::vector<std::string> stale_;
};

// plate.png, and beside it its looks and its noise map (PlatePictures). A side file the plate has
// none of goes: left from an earlier plate, it would key this one against a scene it never saw.
void SavePlate(const JobPlate& plate, const std::string& path,
               const std::vector<std::string>& protectedFiles, bool overwrite, SideFiles& files) {
  for (const PlatePicture& picture : PlatePictures({plate.image, plate.noise, plate.look}, path)) {
    if (picture.image.empty()) {
      files.RemoveOnCommit(picture.path);
    } else {
      files.Write(picture.image, picture.path, protectedFiles, overwrite);
    }
  }
}

// Below this share of the frame, a patch no sample showed empty is too small to mention.
constexpr double UnseenShareToWarn = 0.01;

std::string Share(double share) {
  return std::to_string(std::lround(100 * share)) + " %";
}

std::string UnseenWarning(const Settings& settings, const std::string& input, double share) {
  if (settings.plateSource == PlateSource::RunningMean) {
    return "Aviso: en el " + Share(share) + " del cuadro algo se movió en los fotogramas de la " +
           "placa (--plate-frames) de «" + input +
           "»: alguien que pasaba, o hojas o una pantalla; la placa es su media y lo lleva ahí. "
           "Elija fotogramas con la escena vacía o dé una imagen de ella (--plate ARCHIVO).";
  }
  return "Aviso: en el " + Share(share) + " del cuadro de «" + input +
         "» ningún fotograma muestra la escena quieta (alguien que no se va, o algo que nunca "
         "para, como hojas o una pantalla), y la placa es ahí la mediana de los fotogramas: si "
         "alguien se quedó, la placa lo lleva. Indique fotogramas con la escena vacía "
         "(--plate-frames A-B) o una imagen de ella (--plate ARCHIVO).";
}

// Above this share of the first frame left as subject, a plate file is most likely another
// scene's, or the camera moved since.
constexpr double ForeignPlateShare = 0.5;

std::string ForeignPlateWarning(const Settings& settings, const std::string& input, double share) {
  return "Aviso: la placa «" + settings.plateFile + "» deja como figura el " + Share(share) +
         " del primer fotograma de «" + input +
         "»: si es de otra escena, o la cámara se movió después, no quitará el fondo. Dé una "
         "imagen de esta escena vacía (--plate ARCHIVO) o sáquela del vídeo (--plate auto).";
}

// How many of frameCount frames the key writes: those of the span, or between --start and --to,
// for progress.
int64_t KeyedFrames(const Settings& settings, int64_t frameCount, double rate,
                    const std::optional<FrameSpan>& span) {
  if (span) return span->last - span->first + 1;
  if (settings.start <= 0 && !settings.end) return frameCount;
  if (rate <= 0) return 0;
  const int64_t first = std::min<int64_t>(frameCount, std::llround(settings.start * rate));
  const int64_t end =
      settings.end ? std::min<int64_t>(frameCount, std::llround(*settings.end * rate)) : frameCount;
  return std::max<int64_t>(0, end - first);
}

// The frames --frames or --part key of a clip of frameCount.
std::optional<FrameSpan> KeyedSpan(const Settings& settings, const std::string& input,
                                   int64_t frameCount) {
  if (settings.part) return FramesOfPart(*settings.part, frameCount, input);
  if (settings.frames && settings.frames->last >= frameCount) {
    throw InputError("«" + input + "» tiene " + std::to_string(frameCount) +
                     " fotogramas, del 0 al " + std::to_string(frameCount - 1) + ": --frames " +
                     std::to_string(settings.frames->first) + "-" +
                     std::to_string(settings.frames->last) + " pasa del final.");
  }
  return settings.frames;
}

// The job's source, and its plate built as the settings ask.
struct PlatedSource {
  std::unique_ptr<InputFile> source;
  JobPlate plate;
  int64_t frameCount = 0;         // 0 for a live source
  std::optional<FrameSpan> span;  // the frames a part keys
  std::string clip;               // the clip as its parts name it
  int64_t earliestStart = 0;      // microseconds
};

PlatedSource OpenWithPlate(const Settings& settings, const std::string& input, const Work& work) {
  PlatedSource opened;
  if (settings.camera) {
    opened.source = InputFile::OpenCamera(*settings.camera, settings.cameraSize,
                                          settings.cameraRate, settings.threads);
    opened.plate = BuildLivePlate(settings, *opened.source, work);
  } else {
    InputFile counted(input);
    opened.frameCount = counted.CountFrames();
    if (opened.frameCount == 0) {
      throw InputError("«" + input + "» no tiene ningún fotograma de vídeo.");
    }
    opened.span = KeyedSpan(settings, input, opened.frameCount);
    opened.clip = ClipIdentity(counted.FrameSize(), opened.frameCount, counted.Duration());
    opened.earliestStart = counted.EarliestStart();
    work.Expect(KeyedFrames(settings, opened.frameCount, counted.FrameRate(), opened.span));
    opened.plate = BuildPlate(settings, input, opened.frameCount, work);
    opened.source = std::make_unique<InputFile>(input, settings.threads);
  }
  if (opened.plate.unseenShare >= UnseenShareToWarn) {
    work.Warn(UnseenWarning(settings, input, opened.plate.unseenShare));
  }
  if (opened.plate.firstFrameSubject > ForeignPlateShare) {
    work.Warn(ForeignPlateWarning(settings, input, opened.plate.firstFrameSubject));
  }
  return opened;
}

// --plate-only: the plate, saved, and nothing keyed.
JobReport SaveOnlyPlate(const Settings& settings, const std::string& input,
                        const std::vector<std::string>& protectedFiles, const Work& work) {
  const PlatedSource opened = OpenWithPlate(settings, input, work);
  SideFiles files;
  SavePlate(opened.plate, settings.savePlate, protectedFiles, settings.overwrite, files);
  JobReport report;
  report.frames = opened.frameCount;
  files.Commit(report.notes);
  return report;
}

}  // namespace

KeyOutput OutputKind(const Settings& settings) {
  if (settings.matte) return KeyOutput::Matte;
  if (settings.backdrop == BackdropKind::Transparent) return KeyOutput::Transparent;
  return KeyOutput::Composite;
}

JobReport RunJob(const Settings& settings, const std::string& input, const std::string& output,
                 const std::vector<std::string>& protectedFiles, const Work& work) {
  if (settings.plateOnly) return SaveOnlyPlate(settings, input, protectedFiles, work);
  if (settings.preview) return WritePreview(settings, input, output, protectedFiles, work);
  const KeyOutput kind = OutputKind(settings);
  const VideoEncoding encoding = ChooseEncoding(settings, output, kind == KeyOutput::Transparent);
  const bool toPipe = output == StandardOutput;
  // A device takes frames as they come: there is no whole file to put in place at the end.
  const bool toDevice = IsDevice(output);
  std::optional<SafeOutput> target;
  if (!toPipe && !toDevice) target.emplace(output, settings.overwrite, protectedFiles);
  // Before the plate pass, which can take a while.
  if (toDevice) CheckVideoOutputDevice(output);
  const cv::Mat mask = ReadMask(settings);

  PlatedSource opened = OpenWithPlate(settings, input, work);
  const std::unique_ptr<InputFile>& source = opened.source;
  const JobPlate& plate = opened.plate;
  const int64_t frameCount = opened.frameCount;
  SideFiles sideFiles;
  std::vector<std::string> saved;
  if (!settings.savePlate.empty()) {
    SavePlate(plate, settings.savePlate, protectedFiles, settings.overwrite, sideFiles);
    // A stream has no end to wait for: Ctrl-C is how a live run ends, and the plate must stay.
    if (!target) sideFiles.Commit(saved);
  }

  const std::unique_ptr<BackdropSource> backdrop = MakeBackdrop(settings, source->FrameSize());
  // What a join checks: that its parts are of one clip, keyed alike against one plate.
  PartContainer part;
  if (opened.span) {
    PartLabel label;
    if (settings.part) {
      label.part =
          std::to_string(settings.part->index) + "/" + std::to_string(settings.part->count);
    }
    label.frames = *opened.span;
    label.clip = opened.clip;
    label.clipFrames = frameCount;
    label.plate = PlateDigest(plate.image, plate.noise, plate.look);
    label.settings = SettingsDigest(settings, encoding);
    part.tags = PartTags(label);
    // Sound kept from before the first frame: what one run's container shifts by, each part is.
    if (settings.audio) part.shift = std::max<int64_t>(0, -opened.earliestStart);
  }
  Keyer keyer(plate.image, plate.noise, settings.threshold, settings.key, kind);
  keyer.KnowLooks(plate.look);
  keyer.Settle(FitMask(mask, source->FrameSize()));
  OutputFile written(toPipe     ? "pipe:1"
                     : toDevice ? output
                                : target->TemporaryPath(),
                     output, encoding, kind == KeyOutput::Transparent, *source, settings.audio,
                     settings.threads, part);
  // What the output does with the sound is known once it is open.
  std::string outputChoice = OutputChoice(settings, output, encoding);
  for (const std::string& note : written.Notes()) outputChoice += ", " + note;
  work.Tell(PlateChoice(settings, plate) + "; " +
            BackdropChoice(settings, settings.backdrop == BackdropKind::Default &&
                                         !settings.matte && DefaultPictureThere()) +
            "; " + outputChoice + ".");
  const KeyStep key = KeyInto(keyer, backdrop.get(), *source, written);

  RealtimeSource paced(*source, source->SecondsPerTick());
  const bool live = settings.camera || settings.realtime;
  FrameSource& read = settings.realtime ? static_cast<FrameSource&>(paced) : *source;
  // --start and --to: the frames and sound outside them are read and let go.
  const bool cut = settings.start > 0 || settings.end;
  TimeWindow window(read, *source, settings.start, settings.end, [&] { work.StopIfRequested(); });
  std::optional<FrameWindow> run;
  if (opened.span) {
    run.emplace(
        *source, opened.span->first, opened.span->last, [&] { work.StopIfRequested(); },
        Keyer::FramesBefore(settings.key));
    if (backdrop) backdrop->Pass(opened.span->first);
    // A part's first frames are keyed as one run keys them, after the frames before.
    VideoFrame lead;
    while (run->ReadLead(lead, settings.audio)) keyer.Lead(lead.image);
  }
  FrameSource& frames = run   ? static_cast<FrameSource&>(*run)
                        : cut ? static_cast<FrameSource&>(window)
                              : read;
  const PipelineMode mode = live                    ? PipelineMode::Live
                            : settings.threads == 1 ? PipelineMode::OneThread
                                                    : PipelineMode::Staged;
  work.Start(Phase::Key, KeyedFrames(settings, frameCount, source->FrameRate(), opened.span));
  // Frames the paced source passed over count as dropped, with those the pipeline passed over.
  Work keying = work;
  keying.advance = [&](int64_t done, int64_t dropped) {
    work.Advance(done, dropped + paced.Late());
  };
  const PipelineCounts counts = RunPipeline(frames, key, written, settings.audio, mode, keying);
  if (cut && counts.written == 0) {
    throw InputError("«" + input +
                     "» no tiene fotogramas entre --start y --to: ¿empieza después "
                     "del final?");
  }
  if (target) target->Commit();
  sideFiles.Commit(saved);

  JobReport report;
  report.frames = counts.written;
  report.droppedFrames = counts.dropped + paced.Late();
  // A cut input is not read to its end: its damage shows only in the decoder's count.
  const int64_t expected = opened.span ? KeyedFrames(settings, frameCount, 0, opened.span)
                           : cut       ? counts.written + report.droppedFrames
                                       : std::max(frameCount, source->DeclaredFrames());
  report.damagedFrames = std::max<int64_t>(0, expected - counts.written - report.droppedFrames) +
                         source->CorruptFrames();
  report.notes = written.Notes();
  report.notes.insert(report.notes.end(), saved.begin(), saved.end());
  return report;
}
