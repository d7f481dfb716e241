#pragma once
// Cast shadows: a pixel that is the plate darkened by a bounded factor, with the plate's colour,
// is the scene in shadow, not the subject.

#include <opencv2/core.hpp>

// Where alpha (8-bit, one channel) keeps a pixel of the frame that is the plate's colour at a
// fraction of its brightness, from MinShade to MaxShade, with no pixel of the subject (kept and
// not like that) between it and the scene along its row and its column, alpha becomes 0. shade,
// when given, comes out 8-bit, one channel: that fraction times 255 there, 255 everywhere else.
// Frame and plate 8-bit BGR, all of one size.
void FindShadows(const cv::Mat& frame, const cv::Mat& plate, cv::Mat& alpha, cv::Mat* shade);

// The darkest and lightest fraction of the plate's brightness that still reads as its shadow.
constexpr double MinShade = 0.35;
constexpr double MaxShade = 0.95;

// out = backdrop (8-bit BGR) darkened by shade (8-bit, one channel, 255 = unchanged), rounded.
void CastShadows(const cv::Mat& backdrop, const cv::Mat& shade, cv::Mat& out);

// Where bgra (8-bit, four channels) is fully transparent and shade darkens, black with the opacity
// that darkens whatever goes under it by as much.
void ShadowsAsAlpha(const cv::Mat& shade, cv::Mat& bgra);
