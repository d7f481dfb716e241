#pragma once
// A camera that moves its exposure or white balance shifts every pixel off the plate at once. Per
// frame, each channel's gain and offset from plate to frame, fitted on the pixels that are plainly
// the empty scene, lets the key compare the frame with the plate as this exposure shows it.

#include <opencv2/core.hpp>

// frame ≈ gain·plate + offset, channel by channel (blue, green, red), in 8-bit levels.
struct Exposure {
  cv::Vec3f gain{1, 1, 1};
  cv::Vec3f offset{0, 0, 0};
};

// The exposure that carries the plate onto the frame (both 8-bit BGR of one size), fitted on a
// sparse grid of pixels that the fit itself finds within tolerance of the plate: a subject
// covering less than half of the frame does not move it. start, usually the previous frame's fit,
// is kept where it explains more of the frame than a fresh start does, and returned unchanged when
// too little of the frame agrees with any fit to tell.
Exposure EstimateExposure(const cv::Mat& frame, const cv::Mat& plate, int tolerance,
                          const Exposure& start);

// The pixels an exposure is fitted on: a sparse grid of about 4096 of an 8-bit BGR picture, as a
// small picture of its own. What is fitted on many samples needs no more of their median.
cv::Mat ExposureGrid(const cv::Mat& image);
// EstimateExposure on the ExposureGrids of a frame and a plate.
Exposure EstimateExposureOnGrids(const cv::Mat& frameGrid, const cv::Mat& plateGrid, int tolerance,
                                 const Exposure& start);

// The largest change, in 8-bit levels, between what the two exposures make of any plate value.
float ExposureDistance(const Exposure& a, const Exposure& b);

// out = the plate as the exposure shows it, rounded and held to 8 bits; out may be the plate.
void ApplyExposure(const cv::Mat& plate, const Exposure& exposure, cv::Mat& out);

// The sample (8-bit BGR, the plate's size) brought, in place, to how it would look at the plate's
// exposure: what a noise measure or a plate built from frames of a camera that moved its exposure
// should be given.
void MatchExposure(cv::Mat& sample, const cv::Mat& plate);
// The same, given the ExposureGrids of the sample as it is and of the plate.
void MatchExposure(cv::Mat& sample, const cv::Mat& sampleGrid, const cv::Mat& plateGrid);
