/*
 * Fits a picture to the frame by stretching it, or by scaling both sides by one factor and then
 * cropping or padding around the centre; it also makes single-colour pictures.
 */
#include "matte/Backdrop.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "matte/Arguments.h"

namespace {

// The picture scaled by one factor for both sides, at least a pixel each way.
cv::Size Scaled(cv::Size picture, double scale) {
  // A 1000x1 picture at scale 0.1 would round to a height of 0, which cv::resize rejects.
  return {std::max(1, static_cast<int>(std::lround(picture.width * scale))),
          std::max(1, static_cast<int>(std::lround(picture.height * scale)))};
}

}  // namespace

cv::Mat FitPicture(const cv::Mat& picture, cv::Size size, Fit fit) {
  RequireColour(picture, "La imagen de fondo no es una imagen en color de 8 bits.");
  cv::Mat fitted;
  if (fit == Fit::Stretch) {
    cv::resize(picture, fitted, size, 0, 0, cv::INTER_LINEAR);
    return fitted;
  }
  const double across = double(size.width) / picture.cols;
  const double down = double(size.height) / picture.rows;
  const bool cover = fit == Fit::Cover;
  // Covering, the scaled picture is at least the frame both ways; containing, at most.
  cv::Size scaled = Scaled(picture.size(), cover ? std::max(across, down) : std::min(across, down));
  // The crop needs a scaled picture no smaller than the frame and the paste one no larger, or
  // their rectangles would leave the matrix and throw.
  scaled = cover
               ? cv::Size(std::max(scaled.width, size.width), std::max(scaled.height, size.height))
               : cv::Size(std::min(scaled.width, size.width), std::min(scaled.height, size.height));
  cv::resize(picture, fitted, scaled, 0, 0, cv::INTER_LINEAR);
  if (cover) {
    // For 1920x1080 into 640x480 the scale is 0.444, giving 853x480, and the crop starts at x =
    // 106.
    const cv::Rect middle((scaled.width - size.width) / 2, (scaled.height - size.height) / 2,
                          size.width, size.height);
    // Cloned because a view would keep the whole scaled picture in memory.
    return fitted(middle).clone();
  }
  cv::Mat framed(size, CV_8UC3, cv::Scalar::all(0));
  fitted.copyTo(framed(cv::Rect((size.width - scaled.width) / 2, (size.height - scaled.height) / 2,
                                scaled.width, scaled.height)));
  return framed;
}

cv::Mat PlainColour(cv::Size size, const cv::Vec3b& colour) {
  return cv::Mat(size, CV_8UC3, cv::Scalar(colour));
}
