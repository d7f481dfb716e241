#pragma once
// What shows through where the key removes the scene.

#include <opencv2/core.hpp>

// The picture (8-bit BGR) fitted to size with bilinear interpolation, as the window program fits
// its background picture.
cv::Mat FitPicture(const cv::Mat& picture, cv::Size size);
// A BGR picture of one colour.
cv::Mat PlainColour(cv::Size size, const cv::Vec3b& colour);
