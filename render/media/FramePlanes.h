#pragma once
// Frames of FFmpeg's between its planes and our images.

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "common/YuvImage.h"

// The planes of frame, a planar 8-bit YUV one, copied out.
void CopyPlanes(const AVFrame& frame, YuvImage& planes);
// planes copied into frame, whose format and size they must have.
void CopyPlanes(const YuvImage& planes, AVFrame& frame);
// image (8-bit BGR or BGRA) into frame through scale; swscale reads whole vectors past a row's
// last pixel, so an image not padded for it goes through a padded copy in staging.
void ScaleInto(SwsContext& scale, const cv::Mat& image, cv::Mat& staging, AVFrame& frame);
