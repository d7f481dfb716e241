#include "render/PlatePass.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>

#include <opencv2/imgproc.hpp>

#include "matte/Exposure.h"
#include "matte/KeyPlate.h"
#include "matte/Plate.h"
#include "render/Errors.h"
#include "render/media/FFmpegError.h"
#include "render/media/InputFile.h"

namespace {

std::string SizeText(cv::Size size) {
  return std::to_string(size.width) + "×" + std::to_string(size.height);
}

// The scene's looks are learnt for a key that matches them, and for a plate saved for one.
bool LearnsLooks(const Settings& settings) {
  return settings.key.sceneLooks || !settings.savePlate.empty();
}

JobPlate FromSamples(cv::Mat plate, std::vector<cv::Mat> samples, bool measureNoise) {
  const auto frames = static_cast<int64_t>(samples.size());
  cv::Mat noise = measureNoise ? NoiseOfSamples(std::move(samples), plate) : cv::Mat();
  return {std::move(plate), std::move(noise), 0, cv::Mat(), frames};
}

JobPlate SceneOfInput(const std::string& input, int64_t frameCount, bool measureNoise,
                      bool learnLooks, const Work& work) {
  ScenePlateSamples read = ReadScenePlateSamples(input, frameCount, work);
  const auto frames = static_cast<int64_t>(read.samples.size());
  LearntPlate learnt =
      PlateFromScene(std::move(read.samples), read.motion, measureNoise, learnLooks);
  JobPlate model{std::move(learnt.plate.image), std::move(learnt.plate.noise), learnt.unseenShare,
                 std::move(learnt.unseen), frames};
  model.look = std::move(learnt.plate.looks);
  return model;
}

// Where any sample differs from the plate as the automatic plate's motion does, each brought to
// the plate's exposure first: what moved over the frames the plate was averaged from, and left
// its trace in it. Single pixels that cross are the camera's noise.
cv::Mat MovedDuring(const cv::Mat& plate, const std::vector<cv::Mat>& samples) {
  cv::Mat moved(plate.size(), CV_8UC1, cv::Scalar(0)), sample;
  for (const cv::Mat& taken : samples) {
    taken.copyTo(sample);
    MatchExposure(sample, plate);
    moved |= SceneMotion(sample, plate);
  }
  cv::morphologyEx(moved, moved, cv::MORPH_OPEN, cv::Mat());
  return moved;
}

// frames first to last of the video, both included; every frame when last is negative.
JobPlate MeanOfVideo(const std::string& path, int64_t first, int64_t last, bool measureNoise,
                     const Work& work) {
  InputFile source(path);
  RunningMeanPlate plate;
  // The noise and what moved are measured on frames spread over the range, as for the median.
  std::vector<int64_t> wanted;
  if (last >= 0) {
    for (const int64_t index : PlateSampleIndices(last - first + 1, MedianPlateSamples)) {
      wanted.push_back(first + index);
    }
  }
  std::vector<cv::Mat> samples;
  work.Start(Phase::Plate, last >= 0 ? last + 1 : 0);
  VideoFrame frame;
  for (int64_t index = 0; last < 0 || index <= last; ++index) {
    work.StopIfRequested();
    const bool taken = index >= first;
    if (taken ? !source.Read(frame) : !source.Skip()) break;
    if (taken) plate.Add(frame.image);
    if (samples.size() < wanted.size() && index == wanted[samples.size()]) {
      samples.push_back(frame.image.clone());
    }
    work.Advance(index + 1);
  }
  if (last >= 0 && plate.Count() < last - first + 1) {
    throw InputError("«" + path + "» solo tiene " + std::to_string(first + plate.Count()) +
                     " fotogramas legibles; la placa pide hasta el " + std::to_string(last) + ".");
  }
  if (plate.Count() == 0) throw InputError("«" + path + "» no tiene fotogramas legibles.");
  // No samples were kept from a video with no end to spread over.
  cv::Mat moved = samples.empty() ? cv::Mat() : MovedDuring(plate.Plate(), samples);
  JobPlate model = FromSamples(plate.Plate(), std::move(samples), measureNoise && !moved.empty());
  model.frames = plate.Count();
  if (!moved.empty()) {
    model.unseenShare = static_cast<double>(cv::countNonZero(moved)) / moved.total();
    model.unseen = std::move(moved);
  }
  return model;
}

// A picture of the empty scene with what --save-plate wrote beside it, or a video of it whose
// frames are averaged.
JobPlate PlateFromFile(const std::string& path, const Work& work) {
  try {
    KeyPlate plate = LoadPlate(path);
    JobPlate model{std::move(plate.image), std::move(plate.noise)};
    model.look = std::move(plate.looks);
    return model;
  } catch (const PlateFileError& error) {
    if (error.Fault() != PlateFault::NotAPicture) throw InputError(error.what());
  }
  try {
    return MeanOfVideo(path, 0, -1, false, work);
  } catch (const MediaError&) {
    throw InputError("La placa «" + path + "» no es una imagen ni un vídeo legible.");
  }
}

JobPlate SizedPlateFile(const Settings& settings, const std::string& input, cv::Size inputSize,
                        const Work& work) {
  JobPlate plate = PlateFromFile(settings.plateFile, work);
  if (plate.image.size() != inputSize) {
    throw InputError("La placa «" + settings.plateFile + "» mide " + SizeText(plate.image.size()) +
                     " y los fotogramas de «" + input + "» miden " + SizeText(inputSize) +
                     "; deben medir lo mismo.");
  }
  return plate;
}

// --plate-frames as frames; given as times, the frames shown at them.
std::pair<int64_t, int64_t> PlateRange(const Settings& settings, const std::string& input) {
  if (!settings.plateTimes) return {settings.plateFirst, settings.plateLast};
  const double rate = InputFile(input).FrameRate();
  if (rate <= 0) {
    throw InputError("«" + input +
                     "» no dice cuántos fotogramas tiene por segundo: indique la "
                     "placa en fotogramas (--plate-frames A-B).");
  }
  // A little over the exact product, so that 3 s at 25 a second is frame 75 however it rounds.
  const auto frameAt = [rate](double seconds) {
    return static_cast<int64_t>(std::floor(seconds * rate + 1e-6));
  };
  return {frameAt(settings.plateTimes->first), frameAt(settings.plateTimes->second)};
}

}  // namespace

namespace {

// The samples at wanted (ascending, none of them repeated) with their motion, read from source
// at its first frame; fewer when the clip ends first.
ScenePlateSamples ReadSamples(InputFile& source, const std::vector<int64_t>& wanted,
                              const Work& work) {
  // What each frame read is for: the frame before a sample, the sample, or a frame after it.
  enum class Role { Before, Sample, Soon, Later };
  std::map<int64_t, std::vector<std::pair<Role, size_t>>> roles;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] >= LongGap) roles[wanted[i] - LongGap].emplace_back(Role::Before, i);
    roles[wanted[i]].emplace_back(Role::Sample, i);
    roles[wanted[i] + SoonGap].emplace_back(Role::Soon, i);
    roles[wanted[i] + LongGap].emplace_back(Role::Later, i);
  }
  ScenePlateSamples read;
  read.samples.resize(wanted.size());
  read.motion.resize(wanted.size());
  // Per sample, the frame before it until it is read, then its SceneMotions until the last.
  std::vector<cv::Mat> before(wanted.size()), since(wanted.size()), soon(wanted.size());
  // Frames before a sample are kept only until it is read: their memory is reused for the next,
  // which spares the system handing out fresh pages for each.
  std::vector<cv::Mat> spare;
  const auto keep = [&spare](const cv::Mat& image) {
    cv::Mat kept;
    if (!spare.empty()) {
      kept = std::move(spare.back());
      spare.pop_back();
    }
    image.copyTo(kept);
    return kept;
  };
  work.Start(Phase::Plate, roles.empty() ? 0 : roles.rbegin()->first + 1);
  VideoFrame frame;
  int64_t index = 0;
  for (const auto& [wantedIndex, uses] : roles) {
    for (; index < wantedIndex; ++index) {
      work.StopIfRequested();
      if (!source.Skip()) break;
      work.Advance(index + 1);
    }
    if (index < wantedIndex || !source.Read(frame)) break;
    for (const auto& [role, i] : uses) {
      switch (role) {
        case Role::Before:
          before[i] = keep(frame.image);
          break;
        case Role::Sample:
          read.samples[i] = frame.image.clone();
          if (!before[i].empty()) {
            since[i] = SceneMotion(before[i], read.samples[i]);
            spare.push_back(std::move(before[i]));
          }
          break;
        case Role::Soon:
          soon[i] = SceneMotion(read.samples[i], frame.image);
          break;
        case Role::Later:
          read.motion[i] =
              SampleMotion(soon[i], since[i], SceneMotion(read.samples[i], frame.image));
          soon[i].release();
          since[i].release();
          break;
      }
    }
    work.Advance(++index);
  }
  // A clip shorter than its count leaves samples unread, and the last read without a frame after.
  size_t count = 0;
  while (count < wanted.size() && !read.samples[count].empty()) ++count;
  read.samples.resize(count);
  read.motion.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (!soon[i].empty() || !since[i].empty()) read.motion[i] = SampleMotion(soon[i], since[i], {});
  }
  return read;
}

}  // namespace

ScenePlateSamples ReadScenePlateSamples(const std::string& input, int64_t frameCount,
                                        const Work& work) {
  const std::vector<int64_t> wanted = ScenePlateSampleIndices(frameCount);
  // Where frames decode on their own, the first half of the samples is read on a thread of its
  // own, passing over nothing; elsewhere the second reader would decode the first half to pass
  // over it, and the decoder's own threads do better.
  InputFile later(input);
  const size_t half = later.DecodesEachFrameAlone() ? wanted.size() / 2 : 0;
  Work quiet;
  quiet.stopRequested = work.stopRequested;
  std::future<ScenePlateSamples> early = std::async(std::launch::async, [&] {
    if (half == 0) return ScenePlateSamples();
    InputFile earlier(input);
    return ReadSamples(earlier, {wanted.begin(), wanted.begin() + half}, quiet);
  });
  ScenePlateSamples read = ReadSamples(later, {wanted.begin() + half, wanted.end()}, work);
  ScenePlateSamples first = early.get();
  // The later half only counts when the earlier one was read whole.
  if (first.samples.size() < half) read = ScenePlateSamples();
  first.samples.insert(first.samples.end(), read.samples.begin(), read.samples.end());
  first.motion.insert(first.motion.end(), read.motion.begin(), read.motion.end());
  if (first.samples.empty()) throw InputError("«" + input + "» no tiene fotogramas legibles.");
  return first;
}

std::vector<int64_t> ScenePlateSampleIndices(int64_t frameCount) {
  // The last samples keep LongGap frames after them, unless the clip is too short to spare them.
  const int64_t span = frameCount > 2 * LongGap ? frameCount - LongGap : frameCount;
  std::vector<int64_t> indices = PlateSampleIndices(span, MedianPlateSamples);
  const int64_t ends = std::min(EndFrames, span);
  for (const int64_t index : PlateSampleIndices(ends, EndSamples)) {
    indices.push_back(index);
    indices.push_back(span - ends + index);
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

JobPlate BuildPlate(const Settings& settings, const std::string& input, int64_t frameCount,
                    const Work& work) {
  const bool measureNoise = settings.key.noiseAware;
  switch (settings.plateSource) {
    case PlateSource::Scene:
      if (frameCount == 1) {
        throw InputError("«" + input +
                         "» tiene un solo fotograma: de él no se aprende la escena vacía. Dé una "
                         "imagen de la escena vacía con --plate ARCHIVO.");
      }
      return SceneOfInput(input, frameCount, measureNoise, LearnsLooks(settings), work);
    case PlateSource::RunningMean: {
      const auto [first, last] = PlateRange(settings, input);
      if (last >= frameCount) {
        throw InputError("La placa pide los fotogramas " + std::to_string(first) + "-" +
                         std::to_string(last) + ", pero «" + input + "» tiene " +
                         std::to_string(frameCount) + " (del 0 al " +
                         std::to_string(frameCount - 1) + ").");
      }
      return MeanOfVideo(input, first, last, measureNoise, work);
    }
    case PlateSource::File:
      break;
  }
  InputFile source(input);
  JobPlate plate = SizedPlateFile(settings, input, source.FrameSize(), work);
  VideoFrame frame;
  if (source.Read(frame)) {
    MatchExposure(frame.image, plate.image);
    const cv::Mat subject = SceneMotion(frame.image, plate.image);
    plate.firstFrameSubject = static_cast<double>(cv::countNonZero(subject)) / subject.total();
  }
  return plate;
}

JobPlate BuildLivePlate(const Settings& settings, InputFile& source, const Work& work) {
  if (settings.plateSource == PlateSource::File) {
    return SizedPlateFile(settings, source.Path(), source.FrameSize(), work);
  }
  const double rate = source.FrameRate() > 0 ? source.FrameRate() : 30;
  const int64_t frames = std::max<int64_t>(1, std::lround(settings.plateSeconds * rate));
  const std::vector<int64_t> wanted = PlateSampleIndices(frames, MedianPlateSamples);
  const bool learnLooks = LearnsLooks(settings);
  // Each sample's motion to the frame SoonGap after it, for the looks: where no sample is still.
  std::vector<cv::Mat> samples, motion;
  work.Start(Phase::Plate, frames);
  VideoFrame frame;
  for (int64_t index = 0; index < frames; ++index) {
    work.StopIfRequested();
    if (!source.Read(frame)) break;
    for (size_t i = motion.size(); learnLooks && i < samples.size(); ++i) {
      if (wanted[i] + SoonGap == index) motion.push_back(SceneMotion(samples[i], frame.image));
    }
    if (samples.size() < wanted.size() && index == wanted[samples.size()]) {
      samples.push_back(std::move(frame.image));
    }
    work.Advance(index + 1);
  }
  if (samples.empty()) throw InputError("«" + source.Path() + "» no da fotogramas.");
  cv::Mat median = MedianPlate(samples);
  // As the automatic plate learns them, and only where no sample showed the scene still: elsewhere
  // what comes back is people or cars passing.
  std::vector<cv::Mat> looks;
  if (learnLooks) {
    // The last samples, with no frame after them, would count as still: they are left out.
    const std::vector<cv::Mat> moving(samples.begin(), samples.begin() + motion.size());
    const ScenePlate scene = moving.empty() ? ScenePlate() : MakeScenePlate(moving, motion);
    if (scene.unseenShare > 0) looks = SceneLooks(samples, median, scene.unseen, LiveLookVisits);
  }
  JobPlate model = FromSamples(std::move(median), std::move(samples), settings.key.noiseAware);
  model.look = std::move(looks);
  return model;
}
