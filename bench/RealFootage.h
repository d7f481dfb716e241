#pragma once
// Key quality on real footage with ground truth drawn by people (the change-detection
// benchmark's videos in a folder of clip.mkv, gt/ and temporalROI.txt each), keyed through the
// render's own plate and keyer, and scored by that benchmark's rules.

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "matte/KeySettings.h"

// The real clips read once, with the plate the render builds by default, for keying many ways.
struct RealFootageSet {
  std::vector<std::string> names;
  // F on clip index keyed at threshold with settings.
  std::function<double(size_t index, int threshold, const KeySettings& settings)> f;
};
// None when the folder is missing.
RealFootageSet ReadRealFootage(const std::string& folder);

// Prints a markdown table of F, precision and recall per clip and method, and F against the
// threshold; folder holds one sub-folder per clip. Says so and prints nothing else when the
// folder is missing.
void PrintRealFootageQuality(const std::string& folder);

// The noise map as it was measured before it kept to the scene: the median deviation over every
// sample, subject or not, then the largest over each 3×3 neighbourhood.
cv::Mat NoiseOverEverySample(const std::vector<cv::Mat>& samples, const cv::Mat& plate);
