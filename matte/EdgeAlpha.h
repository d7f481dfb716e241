#pragma once
// Alpha at the key's edges solved from colour against the known scene: a pixel there is
// alpha·subject + (1 − alpha)·plate, so with the plate known and the subject's colour taken from
// the solid subject nearby, alpha is where the pixel lies on the line between the two.

#include <opencv2/core.hpp>

class EdgeAlpha {
 public:
  // alpha (8-bit, one channel, the frame's size): the refined key, changed in place within about
  // 50 pixels of the edges of key (the key before refining, 255 for the subject, in memory of its
  // own: it is read while alpha is written), on the side of half that alpha was already but within
  // 2 pixels inside key's outline: how far a pixel is subject, and whether only at the outline.
  // frame and plate 8-bit BGR of that size. Where the subject's colour is too close to the plate's
  // to tell them apart (camouflage), or no solid subject near explains the pixel, alpha stays as
  // it was.
  void Solve(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& key, cv::Mat& alpha);

 private:
  // The frame in cells, kept from one frame to the next for their memory.
  void MeasureCells(const cv::Mat& frame, const cv::Mat& key);

  cv::Mat share_;     // 8-bit: the key's mean over each cell
  cv::Mat solid_;     // 8-bit: 255 where the cell is wholly subject
  cv::Mat band_;      // 8-bit: 255 where the cell is within reach of one the key's edge crosses
  cv::Mat reached_;   // 8-bit: 255 where a band cell reads the solid cell's colour
  cv::Mat colour_;    // 32-bit float BGR: the mean colour of each cell reached
  cv::Mat solvable_;  // 8-bit: 255 where a band cell has a solid one within reach
};
