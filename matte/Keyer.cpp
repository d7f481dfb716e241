/*
 * Keys frames against a fixed plate with a hard threshold and delivers one of three outputs,
 * chosen at construction. Composite goes straight to the result, while the other two first compute
 * a matte into alpha_ and then convert it. That buffer is a member, so calls to Key on one object
 * must not overlap.
 */
#include "matte/Keyer.h"

#include <stdexcept>
#include <utility>

#include "matte/Composite.h"
#include "matte/HardKey.h"

namespace {

void CheckLikePlate(const cv::Mat& image, const cv::Mat& plate, const char* message) {
  // The plate is known to be 8-bit with three channels, so matching its type enforces that on the
  // image too.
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
  switch (output_) {
    case KeyOutput::Composite:
      // Checked in this case alone: the other outputs do not read backdrop, which may then be
      // empty.
      CheckLikePlate(backdrop, plate_, "El fondo no tiene el tamaño o el tipo del vídeo.");
      HardKeyComposite(frame, plate_, threshold_, backdrop, out);
      return;
    case KeyOutput::Transparent:
      HardKeyAlpha(frame, plate_, threshold_, alpha_);
      AttachAlpha(frame, alpha_, out);
      return;
    case KeyOutput::Matte:
      HardKeyAlpha(frame, plate_, threshold_, alpha_);
      MatteImage(alpha_, out);
      return;
  }
}
