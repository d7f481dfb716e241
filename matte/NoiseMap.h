#pragma once
// How much each pixel of the empty scene moves on its own (sensor noise, flicker, leaves,
// screens), measured on the frames the plate is built from, and the thresholds it calls for.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// 8-bit, one channel, the plate's size: per pixel, the median over the samples of the largest
// channel difference between sample and plate, then the largest of it over the pixel's 3×3
// neighbourhood. The median outvotes a subject seen in fewer than half of the samples, as the
// median plate does; the neighbourhood steadies an estimate made from a few dozen values. Samples
// and plate 8-bit BGR of one size.
cv::Mat PlateNoise(const std::vector<cv::Mat>& samples, const cv::Mat& plate);

// 8-bit, one channel: max(threshold, round(scale·noise)), at most 255. The threshold stays the
// floor, so steady areas key as tightly as without the map.
cv::Mat NoiseThresholds(const cv::Mat& noise, int threshold, double scale);

// Where a plate picture's noise map is kept beside it: plate.png's is plate-noise.png.
std::string NoiseMapPath(const std::string& platePath);
