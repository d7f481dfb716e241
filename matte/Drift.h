#pragma once
// Light that drifts over a long session: the plate follows slow changes of the scene where the
// key is sure it sees the scene, and never where it keys the subject, however long it stays.

#include <opencv2/core.hpp>

#include "matte/Exposure.h"

class DriftingPlate {
 public:
  // plate: 8-bit BGR, the plate the key starts from.
  explicit DriftingPlate(const cv::Mat& plate);

  // Moves plate a step of a few hundredths towards the frame where alpha is 0 and the frame is
  // within tolerance of exposedPlate (the plate at the frame's exposure; empty when that is the
  // plate itself), and keeps exposedPlate in step. A change of light is followed over about
  // FollowFrames frames. All 8-bit, of the plate's size.
  void Follow(const cv::Mat& frame, const cv::Mat& alpha, int tolerance, const Exposure& exposure,
              cv::Mat& plate, cv::Mat& exposedPlate);

  // exposedPlate = the plate, as followed so far, at this exposure.
  void Expose(const Exposure& exposure, cv::Mat& exposedPlate) const;

  static constexpr int FollowFrames = 50;

 private:
  cv::Mat sum_;  // the plate in floating point, so that steps of a fraction of a level add up
  int calls_ = 0;
};
