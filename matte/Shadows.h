#pragma once
// Cast shadows: a region of the frame that is the plate darkened by a bounded factor, with the
// plate's colour and the plate's own texture, is the scene in shadow, not the subject. A dark
// object brings a texture of its own.

#include <opencv2/core.hpp>

// Where alpha (8-bit, one channel) keeps a pixel of the frame that is the plate's colour at a
// fraction of its brightness, from MinShade to MaxShade (shadow-like), alpha becomes 0 where the
// region of such pixels around it keeps the plate's texture: over the shadow-like pixels of a
// square window, the frame's brightness follows the plate's (correlated, and scaled as the mean
// is). Where the plate is too flat there, against noise (8-bit, one channel, the plate's noise
// map; empty, a camera's usual noise), a shadow-like pixel is taken out only where it joins,
// through such pixels, one that the texture showed to be a shadow. shade, when given, comes out
// 8-bit, one channel: that fraction times 255 where alpha became 0, 255 everywhere else. Frame and
// plate 8-bit BGR, all of one size.
void FindShadows(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& noise, cv::Mat& alpha,
                 cv::Mat* shade);

// The darkest and lightest fraction of the plate's brightness that still reads as its shadow.
constexpr double MinShade = 0.35;
constexpr double MaxShade = 0.95;

// out = backdrop (8-bit BGR) darkened by shade (8-bit, one channel, 255 = unchanged), rounded.
void CastShadows(const cv::Mat& backdrop, const cv::Mat& shade, cv::Mat& out);

// Where bgra (8-bit, four channels) is fully transparent and shade darkens, black with the opacity
// that darkens whatever goes under it by as much.
void ShadowsAsAlpha(const cv::Mat& shade, cv::Mat& bgra);
