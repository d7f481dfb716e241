#pragma once
// The key of one plate with its clean-up: the plate brought to the frame's exposure, the threshold,
// soft or hard and per pixel or not, cast shadows taken out, then despeckling, then refining the
// edges.

#include <opencv2/core.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "matte/Drift.h"
#include "matte/EdgeAlpha.h"
#include "matte/Exposure.h"
#include "matte/KeySettings.h"

class CleanKey {
 public:
  // plate: 8-bit BGR; noise: the plate's PlateNoise, or empty when the plate came without
  // samples to measure it (the key then uses threshold everywhere); threshold 0 to 255.
  CleanKey(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings);

  // alpha: 8-bit, one channel, the frame's size; frame 8-bit BGR of the plate's size. With
  // KeySettings::Hard() the same pixels as HardKeyAlpha. The frame and the FramesBefore frames
  // keyed before it decide its key, but with KeySettings::adapt, which follows the light from one
  // frame to the next.
  void Alpha(const cv::Mat& frame, cv::Mat& alpha);
  static int FramesBefore(const KeySettings& settings);
  // The next frame is keyed as though none came before it.
  void Forget() { edges_.Forget(); }

  // The scene's other looks per pixel (SceneLooks): a pixel that matches any look is the scene.
  // False, and nothing changes, when the settings key against the plate alone. With
  // KeySettings::adapt, given before the first frame, and the look a pixel keyed as the scene
  // matches follows the light.
  bool KnowLooks(std::vector<cv::Mat> looks);

  // With KeySettings::adapt, the plate and its looks as they have followed the light so far.
  const cv::Mat& Plate() const { return plate_; }
  const std::vector<cv::Mat>& Looks() const { return looks_; }
  // The scene the last frame was keyed against, brought to its exposure: what shows through the
  // frame where alpha is partial. KeyedPlateVersion names its pixels: the same number, the same
  // pixels, so that a plate the exposure comes back to keeps its number.
  const cv::Mat& KeyedPlate() const { return exposedPlate_.empty() ? plate_ : exposedPlate_; }
  uint64_t KeyedPlateVersion() const { return keyedPlateVersion_; }
  // With ShadowMode::Transfer, the last frame's shadows as FindShadows gives them; else empty.
  const cv::Mat& Shade() const { return shade_; }
  // Empty unless the key is noise-aware: the thresholds the last frame was keyed with.
  const cv::Mat& Thresholds() const { return thresholds_; }

 private:
  // The plate as the frame's exposure shows it.
  const cv::Mat& ExposedPlate(const cv::Mat& frame);
  bool FillsNotches() const { return settings_.weakShare < 1 && settings_.notchReach > 0; }
  bool FillsHoles() const { return settings_.weakShare < 1 && settings_.holeWindow > 0; }
  int WeakThreshold() const;
  // thresholds_ for the noise as applied_ shows it.
  void FollowNoiseGain();
  // Where the scene has several looks, alpha lowered to the key against the scenes (the plate and
  // its looks) of the pixels lookReach around.
  void MatchNeighbours(const cv::Mat& frame, const std::vector<const cv::Mat*>& scenes,
                       cv::Mat& alpha);

  cv::Mat plate_;
  cv::Mat givenPlate_;      // the plate as given, while plate_ follows the light; else plate_
  cv::Mat givenPlateGrid_;  // its ExposureGrid, which each frame's fit reads
  cv::Mat exposedPlate_;    // empty while the plate needs no change
  Exposure applied_;        // the exposure exposedPlate_ was made for
  struct RecentPlate {
    Exposure exposure;
    cv::Mat plate;
    uint64_t version;
  };
  static constexpr size_t RecentPlates = 2;
  std::deque<RecentPlate> recent_;  // exposed plates before applied_'s, newest first; not drifting
  std::optional<DriftingPlate> drifting_;
  uint64_t keyedPlateVersion_ = 0;  // 0 for the plate as given
  uint64_t lastPlateVersion_ = 0;
  cv::Mat shade_;
  cv::Mat key_;    // the key before refining, which the edges are solved from
  cv::Mat holes_;  // the holes' buffer, kept for its memory
  EdgeAlpha edges_;
  cv::Mat noise_;  // empty unless the key is noise-aware
  cv::Mat thresholds_;
  // thresholds_ at weakShare, when notches or holes fill and the key is noise-aware
  cv::Mat weakThresholds_;
  std::vector<cv::Mat> looks_;         // none when the scene has one look everywhere
  std::vector<cv::Mat> exposedLooks_;  // looks_ at lookExposure_, unless that is no change
  Exposure lookExposure_;
  cv::Mat severalLooks_;  // where the looks differ from the plate, for lookReach
  cv::Rect severalBox_;
  cv::Mat reached_;
  cv::Mat evenWeak_, evenStrong_;  // the same without the noise map, made for the frames' size
  float thresholdsGain_ = 1;       // the gain on the noise that thresholds_ allow for
  int threshold_;
  KeySettings settings_;
};
