#pragma once
// A soft edge whose true alpha is known, for the steps that solve or refine an edge.

#include <opencv2/core.hpp>

// A subject of one colour over a textured plate, its right border mixed with the plate over
// eight columns as a soft edge is: the truth is known for every pixel.
struct SoftBorder {
  cv::Mat plate, frame, truth, key, refined;
};

SoftBorder MakeSoftBorder(cv::Size size, int border, cv::Vec3b subject, int plateSpread = 30);
