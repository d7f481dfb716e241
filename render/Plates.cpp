/*
 * Reads frames or a picture and reduces them to one plate with an optional noise map. BuildPlate
 * and BuildLivePlate pick the route from the settings. The median and mean routes read forward
 * through the video once, set some frames aside as samples and end in FromSamples, while a plate
 * file goes through SizedPlateFile and carries no noise. The loops ask stopRequested before each
 * frame and leave by throwing Interrupted, so a stopped pass returns no partial plate. The
 * PlateProgress callbacks are called without a check, so a pass that reads frames needs them set.
 */
#include "render/Plates.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "keying/ImageFiles.h"
#include "matte/Exposure.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"
#include "media/FFmpegError.h"
#include "media/InputFile.h"
#include "render/Errors.h"

namespace {

std::string SizeText(cv::Size size) {
  return std::to_string(size.width) + "×" + std::to_string(size.height);
}

PlateModel FromSamples(cv::Mat plate, const std::vector<cv::Mat>& samples, bool measureNoise) {
  // A camera that moved its exposure between samples would otherwise read as noise everywhere.
  std::vector<cv::Mat> matched;
  for (const cv::Mat& sample : samples) matched.push_back(MatchExposure(sample, plate));
  cv::Mat noise = measureNoise ? PlateNoise(matched, plate) : cv::Mat();
  // plate is moved only here, after the matching and the noise measurement have read it.
  return {std::move(plate), std::move(noise)};
}

PlateModel MedianOfInput(const std::string& input, int64_t frameCount, bool measureNoise,
                         const PlateProgress& progress) {
  const std::vector<int64_t> wanted = PlateSampleIndices(frameCount, MedianPlateSamples);
  InputFile source(input);
  std::vector<cv::Mat> samples;
  // Nothing past the last sample is read, so the total is that index plus one: a last sample at
  // 990 makes 991 frames.
  progress.start(wanted.empty() ? 0 : wanted.back() + 1);
  VideoFrame frame;
  // samples.size() is also the position in wanted of the next frame to take, so the loop condition
  // keeps wanted[samples.size()] in range and ends the pass at the last sample. The indices must
  // rise strictly: a repeated one would never match again, and the rest of the clip would be
  // skipped through.
  for (int64_t index = 0; samples.size() < wanted.size(); ++index) {
    if (progress.stopRequested()) throw Interrupted();
    const bool sampled = index == wanted[samples.size()];
    // A clip that ends early is no error here: the median is taken of the samples gathered so far,
    // and only having none throws.
    if (sampled ? !source.Read(frame) : !source.Skip()) break;
    if (sampled) samples.push_back(std::move(frame.image));
    progress.advance(index + 1);
  }
  if (samples.empty()) throw InputError("«" + input + "» no tiene fotogramas legibles.");
  return FromSamples(MedianPlate(samples), samples, measureNoise);
}

// frames first to last of the video, both included; every frame when last is negative.
PlateModel MeanOfVideo(const std::string& path, int64_t first, int64_t last, bool measureNoise,
                       const PlateProgress& progress) {
  InputFile source(path);
  RunningMeanPlate plate;
  // The noise is measured on frames spread over the range, as for the median.
  std::vector<int64_t> wanted;
  // The sample positions are relative to the range: for frames 100 to 199 they are picked within 0
  // to 99 and then shifted by 100. An open-ended read has no known length to spread them over, so
  // it takes none.
  if (measureNoise && last >= 0) {
    for (const int64_t index : PlateSampleIndices(last - first + 1, MedianPlateSamples)) {
      wanted.push_back(first + index);
    }
  }
  std::vector<cv::Mat> samples;
  progress.start(last >= 0 ? last + 1 : 0);
  VideoFrame frame;
  for (int64_t index = 0; last < 0 || index <= last; ++index) {
    if (progress.stopRequested()) throw Interrupted();
    const bool taken = index >= first;
    if (taken ? !source.Read(frame) : !source.Skip()) break;
    if (taken) plate.Add(frame.image);
    if (samples.size() < wanted.size() && index == wanted[samples.size()]) {
      // Cloned because a plain cv::Mat copy shares its pixels with frame, which the next Read is
      // given to fill.
      samples.push_back(frame.image.clone());
    }
    progress.advance(index + 1);
  }
  // BuildPlate checks the range against the frame count; this catches a video that yields fewer
  // frames when read. For 100 to 199 with 50 frames averaged, the message reports 150 readable.
  if (last >= 0 && plate.Count() < last - first + 1) {
    throw InputError("«" + path + "» solo tiene " + std::to_string(first + plate.Count()) +
                     " fotogramas legibles; la placa pide hasta el " + std::to_string(last) + ".");
  }
  if (plate.Count() == 0) throw InputError("«" + path + "» no tiene fotogramas legibles.");
  // Having samples is what asks for noise here: without them there is nothing to measure, and the
  // noise stays empty.
  return FromSamples(plate.Plate(), samples, !samples.empty());
}

// A picture of the empty scene, or a video of it whose frames are averaged.
PlateModel PlateFromFile(const std::string& path, const PlateProgress& progress) {
  const PictureRead picture = ReadPicture(path, cv::IMREAD_COLOR);
  switch (picture.fault) {
    case PictureFault::None:
      return {picture.image, cv::Mat()};
    case PictureFault::NotAFile:
      throw InputError("No se encuentra la placa «" + path + "».");
    case PictureFault::TooLarge:
      throw InputError("La placa «" + path + "» declara más píxeles de los que se pueden leer.");
    case PictureFault::Undecodable:
      // A file that is there but does not decode as a picture may still be a video, so this fault
      // alone goes on to the attempt below.
      break;
  }
  try {
    return MeanOfVideo(path, 0, -1, false, progress);
  } catch (const MediaError&) {
    throw InputError("La placa «" + path + "» no es una imagen ni un vídeo legible.");
  }
}

PlateModel SizedPlateFile(const Settings& settings, const std::string& input, cv::Size inputSize,
                          const PlateProgress& progress) {
  PlateModel plate = PlateFromFile(settings.plateFile, progress);
  // The plate is not scaled to fit: width and height must both match, and a video is averaged in
  // full before its size is compared.
  if (plate.image.size() != inputSize) {
    throw InputError("La placa «" + settings.plateFile + "» mide " + SizeText(plate.image.size()) +
                     " y los fotogramas de «" + input + "» miden " + SizeText(inputSize) +
                     "; deben medir lo mismo.");
  }
  return plate;
}

}  // namespace

PlateModel BuildPlate(const Settings& settings, const std::string& input, int64_t frameCount,
                      const PlateProgress& progress) {
  const bool measureNoise = settings.key.noiseAware;
  switch (settings.plateSource) {
    case PlateSource::Median:
      return MedianOfInput(input, frameCount, measureNoise, progress);
    case PlateSource::RunningMean:
      // Frames count from 0, so a clip of 250 accepts 249 as the last and refuses 250, before any
      // frame is read.
      if (settings.plateLast >= frameCount) {
        throw InputError("La placa pide los fotogramas " + std::to_string(settings.plateFirst) +
                         "-" + std::to_string(settings.plateLast) + ", pero «" + input +
                         "» tiene " + std::to_string(frameCount) + " (del 0 al " +
                         std::to_string(frameCount - 1) + ").");
      }
      return MeanOfVideo(input, settings.plateFirst, settings.plateLast, measureNoise, progress);
    case PlateSource::File:
      break;
  }
  // The input is opened here just for its frame size; the plate's pixels come from the other file.
  return SizedPlateFile(settings, input, InputFile(input).FrameSize(), progress);
}

// Frames are read from the caller's own source, so the caller's next Read continues after them.
// Any plateSource other than File takes the median.
PlateModel BuildLivePlate(const Settings& settings, InputFile& source,
                          const PlateProgress& progress) {
  if (settings.plateSource == PlateSource::File) {
    return SizedPlateFile(settings, source.Path(), source.FrameSize(), progress);
  }
  const double rate = source.FrameRate() > 0 ? source.FrameRate() : 30;
  // Two seconds at 25 a second make 50 frames. A span that rounds to none, such as 0.01 s at 30,
  // still reads one, so that there is something to build from.
  const int64_t frames = std::max<int64_t>(1, std::lround(settings.plateSeconds * rate));
  const std::vector<int64_t> wanted = PlateSampleIndices(frames, MedianPlateSamples);
  std::vector<cv::Mat> samples;
  progress.start(frames);
  VideoFrame frame;
  for (int64_t index = 0; index < frames; ++index) {
    if (progress.stopRequested()) throw Interrupted();
    // If the source ends early, the samples already taken make the plate.
    if (!source.Read(frame)) break;
    if (samples.size() < wanted.size() && index == wanted[samples.size()]) {
      samples.push_back(std::move(frame.image));
    }
    progress.advance(index + 1);
  }
  if (samples.empty()) throw InputError("«" + source.Path() + "» no da fotogramas.");
  return FromSamples(MedianPlate(samples), samples, settings.key.noiseAware);
}
