/*
 * Makes the 8-bit BGR picture that replaces the keyed scene, from an image or a single colour.
 */
#include "matte/Backdrop.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

cv::Mat FitPicture(const cv::Mat& picture, cv::Size size) {
  if (picture.empty() || picture.type() != CV_8UC3) {
    throw std::invalid_argument("La imagen de fondo no es una imagen en color de 8 bits.");
  }
  cv::Mat fitted;
  // Zero scale factors are derived from size, so the picture is stretched to it without keeping
  // its proportions.
  cv::resize(picture, fitted, size, 0, 0, cv::INTER_LINEAR);
  return fitted;
}

cv::Mat PlainColour(cv::Size size, const cv::Vec3b& colour) {
  return cv::Mat(size, CV_8UC3, cv::Scalar(colour));
}
