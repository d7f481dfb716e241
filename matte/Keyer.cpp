#include "matte/Keyer.h"

#include <stdexcept>
#include <utility>

#include "matte/Composite.h"
#include "matte/HardKey.h"

namespace {

void CheckLikePlate(const cv::Mat& image, const cv::Mat& plate, const char* message) {
  if (image.size() != plate.size() || image.type() != plate.type()) {
    throw std::invalid_argument(message);
  }
}

}  // namespace

Keyer::Keyer(cv::Mat plate, int threshold, KeyOutput output)
    : plate_(std::move(plate)), threshold_(threshold), output_(output) {
  if (plate_.empty() || plate_.type() != CV_8UC3) {
    throw std::invalid_argument("El modelo del fondo no es una imagen en color de 8 bits.");
  }
  if (threshold_ < 0 || threshold_ > 255) {
    throw std::invalid_argument("El umbral debe estar entre 0 y 255.");
  }
}

void Keyer::Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) {
  CheckLikePlate(frame, plate_, "El fotograma no tiene el tamaño o el tipo del modelo del fondo.");
  if (output_ == KeyOutput::Composite) {
    CheckLikePlate(backdrop, plate_, "El fondo no tiene el tamaño o el tipo del vídeo.");
  }
  HardKeyAlpha(frame, plate_, threshold_, alpha_);
  switch (output_) {
    case KeyOutput::Composite:
      CompositeOver(frame, alpha_, backdrop, out);
      break;
    case KeyOutput::Transparent:
      AttachAlpha(frame, alpha_, out);
      break;
    case KeyOutput::Matte:
      MatteImage(alpha_, out);
      break;
  }
}
