#pragma once
// A garbage matte: the parts of the frame settled by hand, whatever the key finds there. Black is
// always background (a tripod, a fluttering tape, a screen that should go), white always the
// subject, grey keyed as usual.

#include <opencv2/core.hpp>

class GarbageMatte {
 public:
  GarbageMatte() = default;
  // mask: 8-bit grey, the frame's size.
  explicit GarbageMatte(const cv::Mat& mask);

  bool Empty() const { return background_.empty(); }
  cv::Size Size() const { return background_.size(); }
  // alpha: 8-bit, the mask's size.
  void Settle(cv::Mat& alpha) const;
  // out: frame over backdrop as keyed elsewhere; all BGR of the mask's size.
  void Settle(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) const;

 private:
  cv::Mat background_;  // 255 where the mask is black
  cv::Mat subject_;     // 255 where the mask is white
};
