#pragma once
// How much each pixel of the empty scene moves on its own (sensor noise, flicker, leaves,
// screens), measured on the frames the plate is built from, and the thresholds it calls for.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// 8-bit, one channel, the plate's size: per pixel, the median over the samples that show the
// scene there of the largest channel difference between sample and plate, then the largest of it
// over the pixel's 3×3 neighbourhood. A sample shows the scene where its 4×4 cell's mean is within
// a few levels of the plate's, which noise cannot break and a subject does, so a subject who
// stands in most samples does not read as noise. Nor does its outline: beside a cell where most
// samples show one look far from the plate's, a cell does not count in a sample that shows it far
// too. Where fewer than a few samples show the scene, the camera's noise at the plate's
// brightness stands in: the median over the pixels measured at that brightness. The
// neighbourhood steadies an estimate made from a few dozen values. Samples and plate 8-bit BGR of
// one size.
cv::Mat PlateNoise(const std::vector<cv::Mat>& samples, const cv::Mat& plate);

// 8-bit, one channel: max(threshold, round(scale·noise)), at most 255. The threshold stays the
// floor, so steady areas key as tightly as without the map.
cv::Mat NoiseThresholds(const cv::Mat& noise, int threshold, double scale);

// Where a plate picture's noise map is kept beside it: plate.png's is plate-noise.png.
std::string NoiseMapPath(const std::string& platePath);
