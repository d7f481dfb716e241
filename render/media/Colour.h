#pragma once
// Colours of FFmpeg's picture formats: which are RGB, which are full range, and how swscale is told
// the colours of the YUV side of a conversion to or from 8-bit BGR.

#include <optional>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "render/media/FrameStream.h"
#include "render/media/Owners.h"

// True for the RGB formats, whose colours need no YUV matrix or range.
bool IsRgb(AVPixelFormat format);
// The deprecated full-range YUV formats are the plain ones with a full range for swscale.
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool& fullRange);
// The YUV side uses matrix (unspecified: swscale's default) and the range given; the BGR side is
// always full range.
void SetYuvColours(SwsContext& scale, AVColorSpace matrix, bool fullRange, bool yuvIsSource);
// A converter of 8-bit BGR (BGRA with alpha) pictures of this size into target, of the same size,
// whose YUV side has the colours given; null when swscale cannot make one.
ScalePtr ScaleFromBgr(cv::Size size, bool alpha, AVPixelFormat target, AVColorSpace matrix,
                      bool fullRange);
// The layout of a planar 8-bit YUV format with these colours; none for any other format.
std::optional<YuvLayout> LayoutOf(AVPixelFormat format, AVColorRange range, AVColorSpace matrix);
// The plain YUV format of a layout, for swscale.
AVPixelFormat FormatOf(const YuvLayout& layout);
