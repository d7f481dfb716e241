#pragma once
// The soft key: alpha ramps from the background to the frame around the threshold instead of
// jumping there, so edges that are part scene and part subject come out part each.

#include <opencv2/core.hpp>

// alpha (8-bit, one channel, the frame's size) from the largest channel difference d between
// frame and plate (both 8-bit BGR): 0 up to d = threshold − softness, 255 from threshold +
// softness, and round(255·(d − threshold + softness) / (2·softness)) between. With softness 0 it
// is the hard key: 255 where d > threshold, else 0. threshold and softness 0 to 255.
void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, int threshold, int softness,
                  cv::Mat& alpha);
// The same with each pixel's own threshold: thresholds is 8-bit, one channel, the frame's size.
void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& thresholds,
                  int softness, cv::Mat& alpha);
