#include "matte/KeyPlate.h"

#include <utility>

#include <opencv2/imgcodecs.hpp>

#include "common/ImageFiles.h"
#include "matte/Arguments.h"
#include "matte/Exposure.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"

std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count) {
  std::vector<int64_t> indices;
  if (frameCount <= 0 || count <= 0) return indices;
  if (frameCount <= count) {
    for (int64_t i = 0; i < frameCount; ++i) indices.push_back(i);
    return indices;
  }
  // The middle frame of each of count equal stretches; stretches longer than a frame never share
  // one.
  for (int64_t k = 0; k < count; ++k) indices.push_back((2 * k + 1) * frameCount / (2 * count));
  return indices;
}

LearntPlate PlateFromScene(std::vector<cv::Mat> samples, const std::vector<cv::Mat>& motion,
                           bool measureNoise, bool learnLooks, int lookVisits) {
  // Samples from either side of a camera's exposure change would not agree on any block, or
  // would leave a plate pieced from both exposures: all are brought to their median's first,
  // which is needed only where the exposure is fitted.
  std::vector<cv::Mat> grids;
  for (const cv::Mat& sample : samples) grids.push_back(ExposureGrid(sample));
  const cv::Mat reference = MedianPlate(grids);
  for (size_t i = 0; i < grids.size(); ++i) MatchExposure(samples[i], grids[i], reference);
  ScenePlate scene = MakeScenePlate(samples, motion);
  LearntPlate learnt;
  // Only where no sample showed the scene still: elsewhere a look that comes back is people
  // passing.
  if (learnLooks && scene.unseenShare > 0) {
    learnt.plate.looks = SceneLooks(samples, scene.image, scene.unseen, lookVisits);
  }
  if (measureNoise) learnt.plate.noise = NoiseOfSamples(std::move(samples), scene.image);
  learnt.plate.image = std::move(scene.image);
  learnt.unseenShare = scene.unseenShare;
  learnt.unseen = std::move(scene.unseen);
  return learnt;
}

std::vector<cv::Mat> MotionAmongSamples(const std::vector<cv::Mat>& samples, int span) {
  Require(span > 0, "El intervalo entre muestras debe ser positivo.");
  const size_t count = samples.size();
  const auto step = static_cast<size_t>(span);
  std::vector<cv::Mat> motion(count);
  for (size_t i = 0; i < count; ++i) {
    // The last sample has none after it: the one before it stands in.
    const cv::Mat soon = i + 1 < count ? SceneMotion(samples[i], samples[i + 1])
                         : i > 0       ? SceneMotion(samples[i - 1], samples[i])
                                       : cv::Mat();
    const cv::Mat since = i >= step ? SceneMotion(samples[i - step], samples[i]) : cv::Mat();
    const cv::Mat until = i + step < count ? SceneMotion(samples[i], samples[i + step]) : cv::Mat();
    if (!soon.empty() || !since.empty()) motion[i] = SampleMotion(soon, since, until);
  }
  return motion;
}

KeyPlate PlateFromMedian(std::vector<cv::Mat> samples, bool measureNoise) {
  KeyPlate plate{MedianPlate(samples)};
  if (measureNoise) plate.noise = NoiseOfSamples(std::move(samples), plate.image);
  return plate;
}

cv::Mat NoiseOfSamples(std::vector<cv::Mat> samples, const cv::Mat& plate) {
  const cv::Mat plateGrid = ExposureGrid(plate);
  for (cv::Mat& sample : samples) MatchExposure(sample, ExposureGrid(sample), plateGrid);
  return PlateNoise(samples, plate);
}

std::vector<PlatePicture> PlatePictures(const KeyPlate& plate, const std::string& path) {
  return {{path, plate.image},
          {LooksPath(path), plate.looks.empty() ? cv::Mat() : StackLooks(plate.looks)},
          {NoiseMapPath(path), plate.noise}};
}

KeyPlate LoadPlate(const std::string& path) {
  const PictureRead picture = ReadPicture(path, cv::IMREAD_COLOR);
  switch (picture.fault) {
    case PictureFault::None:
      break;
    case PictureFault::NotAFile:
      throw PlateFileError(PlateFault::Missing, path, "No se encuentra la placa «" + path + "».");
    case PictureFault::TooLarge:
      throw PlateFileError(
          PlateFault::TooLarge, path,
          "La placa «" + path + "» declara más píxeles de los que se pueden leer.");
    case PictureFault::Undecodable:
      throw PlateFileError(PlateFault::NotAPicture, path,
                           "La placa «" + path + "» no es una imagen legible.");
  }
  KeyPlate plate{picture.image};
  const cv::Size size = picture.image.size();
  // The files beside are optional, but one that is there and unusable would key this plate
  // otherwise than the plate that saved it.
  const std::string noisePath = NoiseMapPath(path);
  const PictureRead noise = ReadPicture(noisePath, cv::IMREAD_GRAYSCALE);
  if (noise.fault == PictureFault::None && noise.image.size() == size) {
    plate.noise = noise.image;
  } else if (noise.fault != PictureFault::NotAFile) {
    throw PlateFileError(PlateFault::BadNoise, noisePath,
                         "El mapa de ruido «" + noisePath +
                             "», junto a la placa, no es una imagen de su tamaño; bórrelo o " +
                             "guarde la placa de nuevo.");
  }
  const std::string looksPath = LooksPath(path);
  const PictureRead stacked = ReadPicture(looksPath, cv::IMREAD_COLOR);
  if (stacked.fault == PictureFault::NotAFile) return plate;
  if (stacked.fault == PictureFault::None) plate.looks = UnstackLooks(stacked.image, size);
  if (plate.looks.empty()) {
    throw PlateFileError(PlateFault::BadLooks, looksPath,
                         "Las apariencias «" + looksPath +
                             "», junto a la placa, no son una imagen de ellas; bórrelas o " +
                             "guarde la placa de nuevo.");
  }
  return plate;
}
