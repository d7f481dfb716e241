#pragma once
// Alpha at the key's edges solved from colour against the known scene: a pixel there is
// alpha·subject + (1 − alpha)·plate, so with the plate known and the subject's colour taken from
// the solid subject nearby, alpha is where the pixel lies on the line between the two.

#include <deque>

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
  // A still edge keeps the mean of its last few frames' solves: the frames given before this one
  // count, back to one where the pixel's colour changed.
  void Solve(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& key, cv::Mat& alpha);
  // The next frame is keyed as though none came before it (a host seeks).
  void Forget();
  // How many frames before one its alpha reads.
  static int FramesBefore();

 private:
  // The frame in cells, kept from one frame to the next for their memory.
  void MeasureCells(const cv::Mat& frame, const cv::Mat& key);
  // alpha, in band_, to the mean of the frames before where the pixel is still.
  void Steady(const cv::Mat& frame, cv::Mat& alpha);

  cv::Mat share_;     // 8-bit: the key's mean over each cell
  cv::Mat solid_;     // 8-bit: 255 where the cell is wholly subject
  cv::Mat band_;      // 8-bit: 255 where the cell is within reach of one the key's edge crosses
  cv::Mat reached_;   // 8-bit: 255 where a band cell reads the solid cell's colour
  cv::Mat colour_;    // 32-bit float BGR: the mean colour of each cell reached
  cv::Mat solvable_;  // 8-bit: 255 where a band cell has a solid one within reach
  // A frame's colours and solved alpha in the cells of its band_, for the frames after it.
  struct Solved {
    cv::Mat colours, alpha, band;
  };
  // Steady over the pixels of run, whose cells the before frames before solved too; into now
  // what this frame leaves the next ones.
  void SteadyRun(const cv::Mat& frame, const cv::Rect& run, size_t before, Solved& now,
                 cv::Mat& alpha) const;
  std::deque<Solved> earlier_;  // the latest first
  Solved spare_;                // the oldest, given up, for its memory
};
