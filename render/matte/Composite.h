#pragma once
// Turning a frame and its alpha into what the render writes.

#include <opencv2/core.hpp>

#include "common/YuvImage.h"

// out = alpha·frame + (1 − alpha)·background per channel, rounded to nearest: exactly the frame
// where alpha is 255 and exactly the background where it is 0. All 8-bit; frame and background
// BGR of one size, alpha one channel.
void CompositeOver(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& background,
                   cv::Mat& out);
// The same in a YUV format's planes: luma blended by alpha, and each chroma sample by the mean
// alpha of the luma pixels it covers, so that a hard key keeps the frame's luma exactly. Frame and
// background planes of one format and size; chroma halved across or down by its planes' size.
void CompositeOverPlanes(const YuvImage& frame, const cv::Mat& alpha, const YuvImage& background,
                         YuvImage& out);
// out = BGRA: the frame's colours with alpha as the fourth channel.
void AttachAlpha(const cv::Mat& frame, const cv::Mat& alpha, cv::Mat& out);
// out = the key as a BGR picture: white for the frame's foreground, black for the background.
void MatteImage(const cv::Mat& alpha, cv::Mat& out);
