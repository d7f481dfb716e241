#pragma once
// Plates: models of the empty scene, built from 8-bit BGR frames of a clip.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// The frames, of a clip of frameCount, that a median plate samples: count of them spread evenly
// over the whole clip, ascending and without repeats (every frame when the clip is shorter).
std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count);

// The per-pixel, per-channel median of the samples, which must share size and type; with an even
// count, the lower of the two middle values, so that every value is one that was seen.
cv::Mat MedianPlate(const std::vector<cv::Mat>& samples);

// The running mean of frames, rounded to 8 bits at every step exactly as the window program's
// sampling (key a) rounds, so the same frames give the same model.
class RunningMeanPlate {
 public:
  void Add(const cv::Mat& frame);
  int Count() const { return count_; }
  // Empty until the first frame.
  const cv::Mat& Plate() const { return plate_; }

 private:
  cv::Mat plate_;
  int count_ = 0;
};
