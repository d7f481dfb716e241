#pragma once
// Holes in the key that the subject encloses, larger than despeckle takes: camouflage, where the
// subject's colour lies within the threshold of the scene behind it, or the scene itself seen
// through a gap (the crook of an arm, between body and door frame). Over a region, camouflage
// still differs from the plate by more than the noise almost everywhere; the scene seen through
// differs by noise alone, which a few pixels pass.

#include <opencv2/core.hpp>

// The largest window: a square's count of pixels held in a byte.
constexpr int MaxHoleWindow = 7;

// Each pixel of alpha's enclosed holes of at least minArea pixels (EnclosedHoles: smaller ones are
// despeckle's) becomes 255 where, of the hole's pixels in the square of side 2·window + 1 around
// it, at least three quarters differ from the plate by more than one and a half times weak (the
// largest channel difference, as the key's). Frame and plate 8-bit BGR; weak and alpha 8-bit, one
// channel; all of one size. window 0 changes nothing; at most MaxHoleWindow. holes is the caller's
// to keep from frame to frame, so that its memory is not mapped afresh for each; it holds the holes
// (EnclosedHoles) after.
void FillCamouflage(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& weak, int window,
                    int minArea, cv::Mat& alpha, cv::Mat& holes);
