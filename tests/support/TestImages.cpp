/*
 * Makes, converts and compares test pictures, copying pixels between IplImage and cv::Mat, and
 * gives a test its own working folder. The random helpers advance the caller's generator, so the
 * order of calls decides the pixels.
 */
#include "support/TestImages.h"

#include <cstdlib>
#include <string>

ImagePtr MakeImage(int width, int height, cv::Scalar fill, int channels) {
  ImagePtr image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels));
  cvSet(image.get(), cvScalar(fill[0], fill[1], fill[2], fill[3]));
  return image;
}

cv::Mat AsMat(const IplImage* image) {
  return cv::cvarrToMat(image).clone();
}

ImagePtr Classic(const cv::Mat& picture) {
  // Cloned first: a classic clone of a region would read whole rows of the picture around it.
  const cv::Mat continuous = picture.clone();
  // Only borrows the pixels of continuous, which therefore has to live until the clone below is
  // made.
  IplImage header = cvIplImage(continuous);
  return ImagePtr(cvCloneImage(&header));
}

bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  // Checked first because cv::norm throws on images of unequal size or type.
  if (a.size() != b.size() || a.type() != b.type()) return false;
  return cv::norm(a, b, cv::NORM_INF) == 0;
}

ScratchFolder::ScratchFolder() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "fondilux-XXXXXX").string();
  // Replaces the X's in place, hence the writable string.
  folder_ = mkdtemp(pattern.data());
  std::filesystem::current_path(folder_);
}

ScratchFolder::~ScratchFolder() {
  // Leaves the folder before deleting it, so the process does not stay in a removed directory.
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(folder_);
}

cv::Mat RandomPicture(cv::Size size, cv::RNG& rng, int type) {
  cv::Mat picture(size, type);
  rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

cv::Mat Disturbed(const cv::Mat& plate, int spread, cv::RNG& rng) {
  cv::Mat noise(plate.size(), CV_16SC3), frame;
  // The upper bound is exclusive, hence the + 1. Signed 16-bit sums hold 250 + 30 = 280, which the
  // last conversion clips to 255.
  rng.fill(noise, cv::RNG::UNIFORM, -spread, spread + 1);
  plate.convertTo(frame, CV_16SC3);
  frame += noise;
  frame.convertTo(frame, CV_8UC3);
  return frame;
}

cv::Mat Inside(const cv::Mat& picture, cv::RNG& rng) {
  // The margin is random, so code that runs past a row's end picks up wrong values.
  cv::Mat outer(picture.rows + 2, picture.cols + 3, picture.type());
  rng.fill(outer, cv::RNG::UNIFORM, 0, 256);
  cv::Mat region = outer(cv::Rect(1, 1, picture.cols, picture.rows));
  picture.copyTo(region);
  return region;
}
