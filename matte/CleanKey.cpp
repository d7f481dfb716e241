#include "matte/CleanKey.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include "matte/Arguments.h"
#include "matte/Holes.h"
#include "matte/Islands.h"
#include "matte/NoiseMap.h"
#include "matte/Notches.h"
#include "matte/Plate.h"
#include "matte/Refine.h"
#include "matte/Shadows.h"
#include "matte/SoftKey.h"

CleanKey::CleanKey(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings)
    : plate_(std::move(plate)), threshold_(threshold), settings_(settings) {
  RequireColour(plate_, NotAColourPlate);
  Require(threshold_ >= 0 && threshold_ <= 255, "El umbral debe estar entre 0 y 255.");
  Require(settings_.softness >= 0 && settings_.softness <= 255,
          "La suavidad debe estar entre 0 y 255.");
  Require(settings_.weakShare >= 0 && settings_.weakShare <= 1 && settings_.notchReach >= 0 &&
              settings_.holeWindow >= 0 && settings_.holeWindow <= MaxHoleWindow,
          "Los ajustes de la clave débil no están en su rango.");
  Require(settings_.despeckle >= 0 && settings_.refine >= 0 && settings_.noiseScale >= 0 &&
              settings_.refineEps > 0,
          "Los ajustes de limpieza del recorte no pueden ser negativos.");
  // Each pixel of reach more costs the scene's looks a pass more on each side.
  Require(settings_.lookReach >= 0 && settings_.lookReach <= 4,
          "El alcance de las apariencias vecinas debe estar entre 0 y 4.");
  if (settings_.noiseAware && !noise.empty()) {
    Require(noise.type() == CV_8UC1 && noise.size() == plate_.size(),
            "El mapa de ruido no tiene el tamaño del modelo del fondo.");
    noise_ = noise;
    thresholds_ = NoiseThresholds(noise_, threshold_, settings_.noiseScale);
    if (FillsNotches() || FillsHoles()) {
      weakThresholds_ =
          NoiseThresholds(noise_, WeakThreshold(), settings_.noiseScale * settings_.weakShare);
    }
  }
  givenPlate_ = plate_;
  givenPlateGrid_ = ExposureGrid(givenPlate_);
  if (settings_.adapt) {
    // The plate changes from here on: the caller's stays as it was given.
    plate_ = plate_.clone();
    drifting_.emplace(plate_);
  }
}

namespace {

// The exposure is fitted on pixels this close to the plate, in levels: within half the
// threshold, where the key has no doubt, but never so close that noise alone leaves nothing.
int ExposureTolerance(int threshold) {
  constexpr int Least = 4;
  return std::max(threshold / 2, Least);
}

bool Same(const Exposure& a, const Exposure& b) {
  return a.gain == b.gain && a.offset == b.offset;
}

// The fit on a coarse grid, a level or two at most from it; within a level of no change, none.
Exposure Rounded(const Exposure& fit) {
  if (ExposureDistance(fit, Exposure{}) < 1) return Exposure{};
  constexpr float GainSteps = 128;
  Exposure rounded;
  for (int c = 0; c < 3; ++c) {
    rounded.gain[c] = std::round(fit.gain[c] * GainSteps) / GainSteps;
    rounded.offset[c] = std::round(fit.offset[c]);
  }
  return rounded;
}

// A camera that raises its gain raises its noise with it, channel by channel; the key's difference
// is the largest channel's. A darker frame is not trusted to be less noisy. In steps of 1/32, so
// that the thresholds are made again only when the fit moves by a step, not with its noise.
float NoiseGain(const Exposure& exposure) {
  constexpr float Steps = 32;
  const float largest = std::max({exposure.gain[0], exposure.gain[1], exposure.gain[2], 1.0f});
  return std::round(largest * Steps) / Steps;
}

}  // namespace

bool CleanKey::KnowLooks(std::vector<cv::Mat> looks) {
  if (!settings_.sceneLooks) return false;
  for (const cv::Mat& look : looks) {
    RequireLike(look, plate_, "Las apariencias de la escena no tienen el tamaño de la placa.");
  }
  looks_ = std::move(looks);
  if (drifting_) {
    // The looks change from here on, as the plate does: the caller's stay as they were given.
    for (cv::Mat& look : looks_) look = look.clone();
    drifting_->KnowLooks(looks_);
  }
  exposedLooks_.clear();
  lookExposure_ = Exposure{};
  severalLooks_ =
      looks_.empty() || settings_.lookReach == 0 ? cv::Mat() : SeveralLooks(plate_, looks_);
  severalBox_ = severalLooks_.empty() ? cv::Rect() : cv::boundingRect(severalLooks_);
  if (severalBox_.empty()) severalLooks_ = cv::Mat();
  return !looks_.empty();
}

int CleanKey::WeakThreshold() const {
  return static_cast<int>(std::lround(threshold_ * settings_.weakShare));
}

void CleanKey::FollowNoiseGain() {
  const float gain = NoiseGain(applied_);
  if (gain == thresholdsGain_) return;
  thresholds_ = NoiseThresholds(noise_, threshold_, settings_.noiseScale * gain);
  if (FillsNotches() || FillsHoles()) {
    weakThresholds_ =
        NoiseThresholds(noise_, WeakThreshold(), settings_.noiseScale * settings_.weakShare * gain);
  }
  thresholdsGain_ = gain;
}

const cv::Mat& CleanKey::ExposedPlate(const cv::Mat& frame) {
  if (!settings_.exposure) return plate_;
  // Each frame's fit starts afresh, so that a frame keys the same whatever came before it (a
  // host may seek); rounding keeps the plate from being made again for every frame's noise. It is
  // fitted against the plate as given: against a plate that follows the light, a brighter plate
  // and a lower gain would explain the frame as well, and the two would drift into clipping.
  const Exposure used = Rounded(EstimateExposureOnGrids(ExposureGrid(frame), givenPlateGrid_,
                                                        ExposureTolerance(threshold_), Exposure{}));
  if (Same(used, applied_)) return KeyedPlate();
  if (drifting_) {
    keyedPlateVersion_ = ++lastPlateVersion_;
    applied_ = used;
    if (ExposureDistance(applied_, Exposure{}) == 0) {
      exposedPlate_.release();
    } else {
      drifting_->Expose(applied_, exposedPlate_);
    }
    return KeyedPlate();
  }
  // A still camera's fit swings between a few neighbouring values from frame to frame: the plates
  // of the last few are kept rather than made again.
  if (!exposedPlate_.empty()) {
    recent_.push_front({applied_, std::move(exposedPlate_), keyedPlateVersion_});
  }
  applied_ = used;
  // The plate as given keeps the first version; a plate kept, its own.
  keyedPlateVersion_ = 0;
  const auto kept = std::find_if(recent_.begin(), recent_.end(),
                                 [&](const RecentPlate& p) { return Same(p.exposure, used); });
  if (kept != recent_.end()) {
    exposedPlate_ = std::move(kept->plate);
    keyedPlateVersion_ = kept->version;
    recent_.erase(kept);
  } else if (ExposureDistance(applied_, Exposure{}) != 0) {
    keyedPlateVersion_ = ++lastPlateVersion_;
    // Into the memory of the oldest, when it is to go.
    if (recent_.size() > RecentPlates) {
      exposedPlate_ = std::move(recent_.back().plate);
      recent_.pop_back();
    }
    ApplyExposure(plate_, applied_, exposedPlate_);
  }
  while (recent_.size() > RecentPlates) recent_.pop_back();
  return KeyedPlate();
}

void CleanKey::MatchNeighbours(const cv::Mat& frame, const std::vector<const cv::Mat*>& scenes,
                               cv::Mat& alpha) {
  const int reach = settings_.lookReach;
  std::vector<cv::Point> offsets{{0, 0}};
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= reach * reach) offsets.emplace_back(dx, dy);
    }
  }
  NearestSoftKeyAlpha(frame, scenes, offsets, severalBox_, thresholds_, threshold_,
                      settings_.softness, reached_);
  reached_.copyTo(alpha(severalBox_), severalLooks_(severalBox_));
}

int CleanKey::FramesBefore(const KeySettings& settings) {
  return settings.solveEdges && settings.refine > 0 ? EdgeAlpha::FramesBefore() : 0;
}

void CleanKey::Alpha(const cv::Mat& frame, cv::Mat& alpha) {
  RequireLike(frame, plate_, FrameUnlikePlate);
  const cv::Mat& plate = ExposedPlate(frame);
  if (!noise_.empty()) FollowNoiseGain();
  if (!looks_.empty() && !Same(applied_, lookExposure_)) {
    lookExposure_ = applied_;
    exposedLooks_.resize(ExposureDistance(applied_, Exposure{}) == 0 ? 0 : looks_.size());
    for (size_t k = 0; k < exposedLooks_.size(); ++k) {
      ApplyExposure(looks_[k], applied_, exposedLooks_[k]);
    }
  }
  std::vector<const cv::Mat*> scenes{&plate};
  for (const cv::Mat& look : exposedLooks_.empty() ? looks_ : exposedLooks_)
    scenes.push_back(&look);
  NearestSoftKeyAlpha(frame, scenes, {cv::Point()}, cv::Rect({}, frame.size()), thresholds_,
                      threshold_, settings_.softness, alpha);
  if (!severalLooks_.empty()) MatchNeighbours(frame, scenes, alpha);
  if (FillsNotches() || FillsHoles()) {
    if (thresholds_.empty() && evenWeak_.size() != frame.size()) {
      // The same thresholds everywhere, made once for the frames' size.
      evenWeak_ = cv::Mat(frame.size(), CV_8UC1, cv::Scalar(WeakThreshold()));
      evenStrong_ = cv::Mat(frame.size(), CV_8UC1, cv::Scalar(threshold_));
    }
  }
  const cv::Mat& weak = thresholds_.empty() ? evenWeak_ : weakThresholds_;
  if (FillsNotches()) {
    FillNotches(frame, plate, weak, thresholds_.empty() ? evenStrong_ : thresholds_,
                settings_.notchReach, alpha);
  }
  if (FillsHoles()) {
    FillCamouflage(frame, plate, weak, settings_.holeWindow, settings_.despeckle, alpha, holes_);
  }
  if (settings_.shadows != ShadowMode::Keep) {
    FindShadows(frame, plate, noise_, alpha,
                settings_.shadows == ShadowMode::Transfer ? &shade_ : nullptr);
  }
  Despeckle(alpha, settings_.despeckle, alpha);
  const bool solveEdges = settings_.solveEdges && settings_.refine > 0;
  if (solveEdges) alpha.copyTo(key_);
  RefineAlpha(frame, alpha, settings_.refine, settings_.refineEps, alpha);
  if (solveEdges) edges_.Solve(frame, plate, key_, alpha);
  if (drifting_) {
    drifting_->Follow(frame, alpha, threshold_, applied_, plate_, exposedPlate_, looks_,
                      exposedLooks_);
    keyedPlateVersion_ = ++lastPlateVersion_;
  }
}
