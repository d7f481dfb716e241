/*
 * Turns frames into a composite, a transparent picture or a matte, against one plate and one set
 * of settings fixed at construction. Key checks the frame's size and type, then either takes the
 * one-pass hard key or has clean_ compute alpha_ and builds the output from it. alpha_ and
 * shadedBackdrop_ are kept between calls and overwritten, so calls that use them must not overlap
 * on one Keyer.
 */
#include "render/matte/Keyer.h"

#include <stdexcept>
#include <utility>

#include "render/matte/Composite.h"
#include "render/matte/HardKey.h"
#include "render/matte/Shadows.h"

namespace {

void CheckLikePlate(const cv::Mat& image, const cv::Mat& plate, const char* message) {
  if (image.size() != plate.size() || image.type() != plate.type()) {
    throw std::invalid_argument(message);
  }
}

// Hands the plate back so that the constructor can check it inside its initialiser list.
const cv::Mat& CheckedPlate(const cv::Mat& plate, int threshold) {
  if (plate.empty() || plate.type() != CV_8UC3) {
    throw std::invalid_argument("El modelo del fondo no es una imagen en color de 8 bits.");
  }
  if (threshold < 0 || threshold > 255) {
    throw std::invalid_argument("El umbral debe estar entre 0 y 255.");
  }
  return plate;
}

// True only when each step listed is off. A new setting that changes the alpha must be tested here
// too, or the hard composite would ignore it.
bool IsHard(const KeySettings& settings) {
  return settings.softness == 0 && !settings.noiseAware && settings.despeckle == 0 &&
         settings.refine == 0 && !settings.exposure && !settings.adapt &&
         settings.shadows == ShadowMode::Keep;
}

}  // namespace

Keyer::Keyer(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings,
             KeyOutput output)
    : plate_(CheckedPlate(plate, threshold)),
      threshold_(threshold),
      output_(output),
      hard_(IsHard(settings)),
      clean_(plate_, noise, threshold, settings),
      transfer_(settings.shadows == ShadowMode::Transfer) {}

void Keyer::Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) {
  CheckLikePlate(frame, plate_, "El fotograma no tiene el tamaño o el tipo del modelo del fondo.");
  switch (output_) {
    case KeyOutput::Composite:
      CheckLikePlate(backdrop, plate_, "El fondo no tiene el tamaño o el tipo del vídeo.");
      // Only the composite can skip the alpha; the other outputs need it and go through clean_
      // even when hard_ is set.
      if (hard_) {
        HardKeyComposite(frame, plate_, threshold_, backdrop, out);
        return;
      }
      clean_.Alpha(frame, alpha_);
      if (transfer_) {
        // The shadows go onto the backdrop before the blend, so an opaque foreground covers them.
        CastShadows(backdrop, clean_.Shade(), shadedBackdrop_);
        CompositeOver(frame, alpha_, shadedBackdrop_, out);
        return;
      }
      CompositeOver(frame, alpha_, backdrop, out);
      return;
    case KeyOutput::Transparent:
      clean_.Alpha(frame, alpha_);
      AttachAlpha(frame, alpha_, out);
      // Comes after AttachAlpha, which has to fill out with four channels first.
      if (transfer_) ShadowsAsAlpha(clean_.Shade(), out);
      return;
    case KeyOutput::Matte:
      clean_.Alpha(frame, alpha_);
      MatteImage(alpha_, out);
      return;
  }
}
