#pragma once
// Small images made by the tests themselves, and a working folder each test can scribble in.

#include <filesystem>

#include <opencv2/core.hpp>

#include "common/Image.h"

// A width x height 8-bit image with the given channel count, every pixel set to fill.
ImagePtr MakeImage(int width, int height, cv::Scalar fill, int channels = 3);
// A copy of a classic image as a cv::Mat, for comparisons.
cv::Mat AsMat(const IplImage* image);
// A classic image holding a copy of the picture, which may be a region of a larger one.
ImagePtr Classic(const cv::Mat& picture);
// True when both images have the same size, type and every sample equal.
bool SameImage(const cv::Mat& a, const cv::Mat& b);

// A picture of random 8-bit values, repeatable for a given generator.
cv::Mat RandomPicture(cv::Size size, cv::RNG& rng, int type = CV_8UC3);
// The plate with every channel moved by up to spread either way, clipped to 8 bits.
cv::Mat Disturbed(const cv::Mat& plate, int spread, cv::RNG& rng);
// The same pixels as a region of a larger picture, so rows are not contiguous.
cv::Mat Inside(const cv::Mat& picture, cv::RNG& rng);

// Makes a fresh temporary folder the working directory for the life of the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return folder_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path folder_;
};
