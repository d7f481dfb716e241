/*
 * Decodes the mask picture once at its own size and scales it to each frame size asked for; no
 * mask passes through as an empty Mat, then an empty GarbageMatte.
 */
#include "render/MaskFile.h"

#include <utility>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/ImageFiles.h"
#include "render/Errors.h"

cv::Mat ReadMask(const Settings& settings) {
  if (settings.mask.empty()) return cv::Mat();
  PictureRead picture = ReadPicture(settings.mask, cv::IMREAD_GRAYSCALE);
  switch (picture.fault) {
    case PictureFault::None:
      return std::move(picture.image);
    case PictureFault::NotAFile:
      throw InputError("La máscara «" + settings.mask + "» no existe.");
    case PictureFault::TooLarge:
      throw InputError("La máscara «" + settings.mask +
                       "» declara más píxeles de los que se pueden leer.");
    case PictureFault::Undecodable:
      // Leaves the switch for the throw below, which also catches a fault that has no case here.
      break;
  }
  throw InputError("La máscara «" + settings.mask + "» no es una imagen legible.");
}

GarbageMatte FitMask(const cv::Mat& mask, cv::Size frameSize) {
  if (mask.empty()) return GarbageMatte();
  cv::Mat fitted;
  cv::resize(mask, fitted, frameSize, 0, 0, cv::INTER_NEAREST);
  return GarbageMatte(fitted);
}
