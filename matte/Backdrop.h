#pragma once
// What shows through where the key removes the scene.

#include <opencv2/core.hpp>

// How a picture of another shape fills the frame.
enum class Fit {
  Cover,    // fills the frame and keeps the picture's shape: what overflows is cropped evenly
  Contain,  // the whole picture, keeping its shape, between black bars
  Stretch,  // to the frame's shape, as the window program fits its background picture
};

// What shows through when nothing else is given, as in the window program (blue, green, red).
inline const cv::Vec3b PlainRed(0, 0, 255);

// The picture (8-bit BGR) fitted to size with bilinear interpolation.
cv::Mat FitPicture(const cv::Mat& picture, cv::Size size, Fit fit = Fit::Stretch);
// A BGR picture of one colour.
cv::Mat PlainColour(cv::Size size, const cv::Vec3b& colour);
