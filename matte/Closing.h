#pragma once
// A binary closing on every core: OpenCV's morphology runs on the calling thread.

#include <opencv2/core.hpp>

// out = mask closed by shape (odd-sized, anchored at its centre), with everything past mask's
// edges taken as 0, as cv::morphologyEx gives with BORDER_CONSTANT | BORDER_ISOLATED and a border
// of 0. mask 8-bit, one channel; out is made anew and may not be mask.
void CloseInBands(const cv::Mat& mask, const cv::Mat& shape, cv::Mat& out);
