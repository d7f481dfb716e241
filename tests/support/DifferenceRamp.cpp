/*
 * Starts with two black rows, then sets blue in column d to d.
 */
#include "support/DifferenceRamp.h"

Ramp DifferenceRamp() {
  Ramp ramp{cv::Mat(1, 256, CV_8UC3, cv::Scalar(0)), cv::Mat(1, 256, CV_8UC3, cv::Scalar(0))};
  for (int d = 0; d < 256; ++d) ramp.frame.at<cv::Vec3b>(0, d)[0] = static_cast<uchar>(d);
  return ramp;
}
