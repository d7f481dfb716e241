#pragma once
// Despeckling the key by connected components rather than opening and closing, so that thin
// parts of a subject survive however thin they are.

#include <opencv2/core.hpp>

// out = alpha (8-bit, one channel) with islands and holes smaller than minArea pixels removed:
// 8-connected components of alpha > 0 with fewer pixels become 0, then 8-connected components of
// alpha < 255 with fewer pixels that do not touch the frame's border become 255. A soft key's
// faint fringe counts with its island. minArea 0 or 1 leaves the key as it is; out may be alpha.
void Despeckle(const cv::Mat& alpha, int minArea, cv::Mat& out);

// holes: 255 over the 8-connected components of alpha < 255 of at least minArea pixels that do not
// touch the frame's border (the holes Despeckle leaves), 0 elsewhere; 8-bit, one channel, alpha's
// size. Returns the smallest rectangle that holds them, empty when there are none.
cv::Rect EnclosedHoles(const cv::Mat& alpha, int minArea, cv::Mat& holes);
