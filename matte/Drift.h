#pragma once
// Light that drifts over a long session: the plate follows slow changes of the scene where the
// key is sure it sees the scene, and never where it keys the subject, however long it stays. Where
// the scene has other looks, the look the frame matches follows, not the plate.

#include <vector>

#include <opencv2/core.hpp>

#include "matte/Exposure.h"

class DriftingPlate {
 public:
  // plate: 8-bit BGR, the plate the key starts from.
  explicit DriftingPlate(const cv::Mat& plate);

  // The scene's other looks (SceneLooks) of the plate as given, before the first Follow; they
  // follow from here on with the plate. None for a scene of one look.
  void KnowLooks(const std::vector<cv::Mat>& looks);

  // Moves plate a step of a few hundredths towards the frame where alpha is 0 and the frame is
  // within tolerance of exposedPlate (the plate at the frame's exposure; empty when that is the
  // plate itself), and keeps exposedPlate in step. A change of light is followed over about
  // FollowFrames frames. All 8-bit, of the plate's size. With looks, the closest of the plate and
  // looks (as the known ones, exposedLooks at the frame's exposure or none) takes the step, and
  // where they are the plate's own they stay so.
  void Follow(const cv::Mat& frame, const cv::Mat& alpha, int tolerance, const Exposure& exposure,
              cv::Mat& plate, cv::Mat& exposedPlate, std::vector<cv::Mat>& looks,
              std::vector<cv::Mat>& exposedLooks);

  // exposedPlate = the plate, as followed so far, at this exposure.
  void Expose(const Exposure& exposure, cv::Mat& exposedPlate) const;

  static constexpr int FollowFrames = 50;

 private:
  cv::Mat sum_;  // the plate in floating point, so that steps of a fraction of a level add up
  std::vector<cv::Mat> lookSums_;  // the looks the same way; none for a scene of one look
  cv::Mat apart_;                  // 8-bit: 255 where a look is not the plate's own
  int calls_ = 0;
};
