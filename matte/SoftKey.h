#pragma once
// The soft key: alpha ramps from the background to the frame around the threshold instead of
// jumping there, so edges that are part scene and part subject come out part each.

#include <vector>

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
// The key against whichever of several scenes a pixel differs least from: each scene 8-bit BGR of
// the frame's size, read at each of offsets from the frame's pixel ((0, 0) first) where that lies
// inside the frame. The ramp never falls, so alpha is the least of the scenes' keys at every
// offset, in one pass. alpha: box's size, for that part of the frame; thresholds: as above, or
// empty for threshold everywhere.
void NearestSoftKeyAlpha(const cv::Mat& frame, const std::vector<const cv::Mat*>& scenes,
                         const std::vector<cv::Point>& offsets, cv::Rect box,
                         const cv::Mat& thresholds, int threshold, int softness, cv::Mat& alpha);
