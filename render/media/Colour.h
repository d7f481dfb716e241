#pragma once
// Colours of FFmpeg's picture formats: which are RGB, which are full range, and how swscale is told
// the colours of the YUV side of a conversion to or from 8-bit BGR.

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// True for the RGB formats, whose colours need no YUV matrix or range.
bool IsRgb(AVPixelFormat format);
// The deprecated full-range YUV formats are the plain ones with a full range for swscale.
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool& fullRange);
// The YUV side uses matrix (unspecified: swscale's default) and the range given; the BGR side is
// always full range.
void SetYuvColours(SwsContext& scale, AVColorSpace matrix, bool fullRange, bool yuvIsSource);
