#pragma once
// Turning a frame and its alpha into what the render writes.

#include <opencv2/core.hpp>

#include "common/YuvImage.h"

// out = alpha·frame + (1 − alpha)·background per channel, rounded to nearest: exactly the frame
// where alpha is 255 and exactly the background where it is 0. All 8-bit; frame and background
// BGR of one size, alpha one channel.
void CompositeOver(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& background,
                   cv::Mat& out);
// A keyed frame over a new background, with the old scene's share of each pixel swapped for the
// new one's: out = frame + (1 − alpha)·(background − plate), rounded to nearest and clamped. Where
// alpha is partial (hair, motion blur, a soft border) the frame is part plate, and a plain blend
// would show that part of the old scene as a fringe. Exactly the background where alpha is 0 and
// exactly the frame where it is 255. frame, plate and background BGR of one size, alpha one
// channel, all 8-bit; plate the scene the key compared the frame with.
void CompositeOverPlate(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& plate,
                        const cv::Mat& background, cv::Mat& out);
// The same in a YUV format's planes: luma by each pixel's alpha, and each chroma sample by the mean
// alpha of the luma pixels it covers, so that a hard key keeps the frame's luma exactly. Frame,
// plate and background planes of one format and size; chroma halved across or down by its planes'
// size.
void CompositeOverPlanes(const YuvImage& frame, const cv::Mat& alpha, const YuvImage& plate,
                         const YuvImage& background, YuvImage& out);
// out = BGRA with straight alpha, as editors and ffmpeg's overlay take it: where alpha is partial,
// the subject's own colour, (frame − (1 − alpha)·plate) / alpha rounded and clamped, so that
// whatever it is laid over shows no fringe of the old scene; elsewhere the frame's colour.
void AttachAlpha(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& plate, cv::Mat& out);
// out = the key as a BGR picture: white for the frame's foreground, black for the background.
void MatteImage(const cv::Mat& alpha, cv::Mat& out);
