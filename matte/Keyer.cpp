#include "matte/Keyer.h"

#include <utility>

#include "matte/Arguments.h"
#include "matte/Composite.h"
#include "matte/HardKey.h"
#include "matte/Shadows.h"

namespace {

bool IsHard(const KeySettings& settings) {
  return settings.softness == 0 && !settings.noiseAware &&
         (settings.weakShare >= 1 || (settings.notchReach == 0 && settings.holeWindow == 0)) &&
         settings.despeckle == 0 && settings.refine == 0 && !settings.exposure && !settings.adapt &&
         settings.shadows == ShadowMode::Keep;
}

}  // namespace

Keyer::Keyer(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings,
             KeyOutput output)
    : plate_(std::move(plate)),
      threshold_(threshold),
      output_(output),
      hard_(IsHard(settings)),
      clean_(plate_, noise, threshold, settings),
      transfer_(settings.shadows == ShadowMode::Transfer) {}

void Keyer::Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) {
  // The frame is checked where it is keyed: in CleanKey::Alpha, or here for the fused hard key.
  switch (output_) {
    case KeyOutput::Composite:
      RequireLike(backdrop, plate_, "El fondo no tiene el tamaño o el tipo del vídeo.");
      if (hard_) {
        RequireLike(frame, plate_, FrameUnlikePlate);
        HardKeyComposite(frame, plate_, threshold_, backdrop, out);
        garbage_.Settle(frame, backdrop, out);
        return;
      }
      Alpha(frame);
      if (transfer_) {
        CastShadows(backdrop, clean_.Shade(), shadedBackdrop_);
        CompositeOverPlate(frame, alpha_, clean_.KeyedPlate(), shadedBackdrop_, out);
        return;
      }
      CompositeOverPlate(frame, alpha_, clean_.KeyedPlate(), backdrop, out);
      return;
    case KeyOutput::Transparent:
      Alpha(frame);
      AttachAlpha(frame, alpha_, clean_.KeyedPlate(), out);
      if (transfer_) ShadowsAsAlpha(clean_.Shade(), out);
      return;
    case KeyOutput::Matte:
      Alpha(frame);
      MatteImage(alpha_, out);
      return;
  }
}

void Keyer::KeyPlanes(const cv::Mat& frame, const YuvImage& planes, const YuvImage& backdrop,
                      const PlateInPlanes& plateInPlanes, YuvImage& out) {
  Require(PlanesCarryKey(), "Esta salida no se compone en los planos del vídeo.");
  Require(planes.y.size() == plate_.size() && backdrop.y.size() == plate_.size(),
          "El fondo no tiene el tamaño o el tipo del vídeo.");
  if (hard_) {
    RequireLike(frame, plate_, FrameUnlikePlate);
    HardKeyAlpha(frame, plate_, threshold_, alpha_);
    garbage_.Settle(alpha_);
    // A hard key has no partial alpha, where alone the plate counts.
    CompositeOverPlanes(planes, alpha_, planes, backdrop, out);
    return;
  }
  Alpha(frame);
  CompositeOverPlanes(planes, alpha_,
                      plateInPlanes(clean_.KeyedPlate(), clean_.KeyedPlateVersion()), backdrop,
                      out);
}

void Keyer::Settle(GarbageMatte garbage) {
  Require(garbage.Empty() || garbage.Size() == plate_.size(),
          "La máscara no tiene el tamaño del modelo del fondo.");
  garbage_ = std::move(garbage);
}

void Keyer::Alpha(const cv::Mat& frame) {
  clean_.Alpha(frame, alpha_);
  garbage_.Settle(alpha_);
}
