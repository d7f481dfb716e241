/*
 * Routes each frame through one of two keys and then to the output chosen at construction. The
 * hard key needs only the threshold and can composite in the same pass; the clean key first fills
 * alpha_, then its shade and keyed plate feed the composite. The garbage matte is applied after
 * either key, so it overrides what the key found. The state lives behind a pointer and keeps its
 * buffers from frame to frame, so one Keyer should not key two frames at once.
 */
#include "matte/Keyer.h"

#include <utility>

#include "matte/Arguments.h"
#include "matte/CleanKey.h"
#include "matte/Composite.h"
#include "matte/HardKey.h"
#include "matte/Shadows.h"

namespace {

// A weakShare of 1 or more rules out the notch and hole steps whatever their reach; below 1, both
// notchReach and holeWindow must be 0. Looks are not tested here: they arrive later through
// KnowLooks, which can clear the flag.
bool IsHard(const KeySettings& settings) {
  return settings.softness == 0 && !settings.noiseAware &&
         (settings.weakShare >= 1 || (settings.notchReach == 0 && settings.holeWindow == 0)) &&
         settings.despeckle == 0 && settings.refine == 0 && !settings.exposure && !settings.adapt &&
         settings.shadows == ShadowMode::Keep;
}

}  // namespace

struct Keyer::State {
  State(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings,
        KeyOutput output)
      : plate_(std::move(plate)),
        threshold_(threshold),
        output_(output),
        hard_(IsHard(settings)),
        clean_(plate_, noise, threshold, settings),
        transfer_(settings.shadows == ShadowMode::Transfer) {}

  // Must stay declared before clean_, which is constructed from it: members are initialised in
  // declaration order, and the constructor's parameter has been moved from by then.
  cv::Mat plate_;
  int threshold_;
  KeyOutput output_;
  bool hard_;  // the threshold alone: the key and the composite fuse into one pass
  CleanKey clean_;
  bool transfer_;  // shadows darken the backdrop
  GarbageMatte garbage_;
  cv::Mat alpha_;
  cv::Mat shadedBackdrop_;

  void Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out);
  void KeyPlanes(const cv::Mat& frame, const YuvImage& planes, const YuvImage& backdrop,
                 const PlateInPlanes& plateInPlanes, YuvImage& out);
  // Transfer is excluded because the darkened backdrop it needs is made only in Key, from a BGR
  // backdrop.
  bool PlanesCarryKey() const { return output_ == KeyOutput::Composite && !transfer_; }
  // alpha_ = the clean key of frame, settled by the garbage matte.
  void Alpha(const cv::Mat& frame);
};

Keyer::Keyer(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings,
             KeyOutput output)
    : state_(std::make_unique<State>(std::move(plate), noise, threshold, settings, output)) {}

// Defined here because unique_ptr can delete only a complete State.
Keyer::~Keyer() = default;
// A Keyer moved from holds a null state_: it may be assigned to or destroyed, but not asked to
// key.
Keyer::Keyer(Keyer&&) noexcept = default;
Keyer& Keyer::operator=(Keyer&&) noexcept = default;

void Keyer::Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) {
  state_->Key(frame, backdrop, out);
}

void Keyer::KeyPlanes(const cv::Mat& frame, const YuvImage& planes, const YuvImage& backdrop,
                      const PlateInPlanes& plateInPlanes, YuvImage& out) {
  state_->KeyPlanes(frame, planes, backdrop, plateInPlanes, out);
}

bool Keyer::PlanesCarryKey() const {
  return state_->PlanesCarryKey();
}

int Keyer::FramesBefore(const KeySettings& settings) {
  return CleanKey::FramesBefore(settings);
}

void Keyer::Lead(const cv::Mat& frame) {
  // Run for what the clean key keeps of the frame; alpha_ itself is overwritten by the next one.
  // The hard key judges each frame alone, so it has nothing to gather.
  if (!state_->hard_) state_->Alpha(frame);
}

void Keyer::Forget() {
  state_->clean_.Forget();
}

void Keyer::KnowLooks(std::vector<cv::Mat> looks) {
  // The fused pass compares with plate_ alone, so it must be given up once the clean key takes
  // looks. No later call sets the flag back.
  if (state_->clean_.KnowLooks(std::move(looks))) state_->hard_ = false;
}

void Keyer::Settle(GarbageMatte garbage) {
  // An empty matte is accepted and lifts the one set before.
  Require(garbage.Empty() || garbage.Size() == state_->plate_.size(),
          "La máscara no tiene el tamaño del modelo del fondo.");
  state_->garbage_ = std::move(garbage);
}

const cv::Mat& Keyer::Plate() const {
  return state_->plate_;
}

KeyOutput Keyer::Output() const {
  return state_->output_;
}

void Keyer::State::Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) {
  // The frame is checked where it is keyed: in CleanKey::Alpha, or here for the fused hard key.
  switch (output_) {
    case KeyOutput::Composite:
      RequireLike(backdrop, plate_, "El fondo no tiene el tamaño o el tipo del vídeo.");
      if (hard_) {
        RequireLike(frame, plate_, FrameUnlikePlate);
        HardKeyComposite(frame, plate_, threshold_, backdrop, out);
        // The fused pass leaves no alpha to settle, so the matte copies frame or backdrop pixels
        // over the finished composite.
        garbage_.Settle(frame, backdrop, out);
        return;
      }
      Alpha(frame);
      if (transfer_) {
        // Shade and KeyedPlate are read after Alpha has run, so that they belong to this frame.
        CastShadows(backdrop, clean_.Shade(), shadedBackdrop_);
        CompositeOverPlate(frame, alpha_, clean_.KeyedPlate(), shadedBackdrop_, out);
        return;
      }
      CompositeOverPlate(frame, alpha_, clean_.KeyedPlate(), backdrop, out);
      return;
    case KeyOutput::Transparent:
      Alpha(frame);
      AttachAlpha(frame, alpha_, clean_.KeyedPlate(), out);
      // Comes after AttachAlpha, which fills the out that this changes.
      if (transfer_) ShadowsAsAlpha(clean_.Shade(), out);
      return;
    case KeyOutput::Matte:
      Alpha(frame);
      MatteImage(alpha_, out);
      return;
  }
}

void Keyer::State::KeyPlanes(const cv::Mat& frame, const YuvImage& planes, const YuvImage& backdrop,
                             const PlateInPlanes& plateInPlanes, YuvImage& out) {
  Require(PlanesCarryKey(), "Esta salida no se compone en los planos del vídeo.");
  Require(planes.y.size() == plate_.size() && backdrop.y.size() == plate_.size(),
          "El fondo no tiene el tamaño o el tipo del vídeo.");
  if (hard_) {
    RequireLike(frame, plate_, FrameUnlikePlate);
    HardKeyAlpha(frame, plate_, threshold_, alpha_);
    // Settled before compositing, unlike the fused pass in Key, since here an alpha exists.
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

void Keyer::State::Alpha(const cv::Mat& frame) {
  clean_.Alpha(frame, alpha_);
  // Last, so that settled pixels end at exactly 0 or 255 whatever the clean key gave them.
  garbage_.Settle(alpha_);
}
