#pragma once
// Frames as OBS delivers them, in their own planes, to the keying core's 8-bit BGR and back; YUV
// through the frame's own colour matrix, as OBS itself draws it.

#include <obs/obs.h>
#include <opencv2/core.hpp>

// NV12, I420, I444, YUY2 and UYVY of an even width, BGRA, BGRX and RGBA.
bool Convertible(const obs_source_frame& frame);
// Whether the format has room for the key as alpha (BGRX becomes BGRA).
bool CarriesAlpha(video_format format);

// bgr: the frame as 8-bit BGR of its size. The frame must be Convertible.
void ReadBgr(const obs_source_frame& frame, cv::Mat& bgr);
// keyed (8-bit BGR, or BGRA where the frame CarriesAlpha) written into the frame's planes; a BGR
// picture leaves a frame's alpha as it was.
void WriteKeyed(const cv::Mat& keyed, obs_source_frame& frame);
