#pragma once
// Aligning the alpha's edges to the frame's own, so hair and motion-blurred borders blend
// instead of stair-stepping.

#include <opencv2/core.hpp>

// refined = the guided filter of alpha (8-bit, one channel) with the grey of frame (8-bit BGR,
// the same size) as guide: radius in pixels, eps the regularisation in units of full-scale grey
// squared (larger smooths more across weak edges). Only tiles where alpha changes within the
// filter's reach are filtered, in single precision; elsewhere alpha is copied, which is what the
// filter gives there. radius 0 copies alpha; refined may be alpha.
void RefineAlpha(const cv::Mat& frame, const cv::Mat& alpha, int radius, double eps,
                 cv::Mat& refined);
