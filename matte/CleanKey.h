#pragma once
// The key of one plate with its clean-up: the threshold, soft or hard and per pixel or not, then
// despeckling, then refining the edges.

#include <opencv2/core.hpp>

#include "matte/KeySettings.h"

class CleanKey {
 public:
  // plate: 8-bit BGR; noise: the plate's PlateNoise, or empty when the plate came without
  // samples to measure it (the key then uses threshold everywhere); threshold 0 to 255.
  CleanKey(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings);

  // alpha: 8-bit, one channel, the frame's size; frame 8-bit BGR of the plate's size. With
  // KeySettings::Hard() the same pixels as HardKeyAlpha.
  void Alpha(const cv::Mat& frame, cv::Mat& alpha) const;

  const cv::Mat& Plate() const { return plate_; }
  // Empty unless the key is noise-aware.
  const cv::Mat& Thresholds() const { return thresholds_; }

 private:
  cv::Mat plate_;
  cv::Mat thresholds_;
  int threshold_;
  KeySettings settings_;
};
