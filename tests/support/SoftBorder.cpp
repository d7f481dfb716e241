/*
 * Builds a known edge, then runs compositing, keying and refining on it in that order, each using
 * the results before it.
 */
#include "support/SoftBorder.h"

#include <algorithm>

#include "matte/Composite.h"
#include "matte/Refine.h"
#include "matte/SoftKey.h"

SoftBorder MakeSoftBorder(cv::Size size, int border, cv::Vec3b subject, int plateSpread) {
  SoftBorder edge;
  cv::RNG rng(5);
  edge.plate.create(size, CV_8UC3);
  rng.fill(edge.plate, cv::RNG::UNIFORM, 90 - plateSpread, 90 + plateSpread);
  edge.truth.create(size, CV_8UC1);
  for (int x = 0; x < size.width; ++x) {
    // With border 10, column 10 gives 255, column 14 gives 255 * 4 / 8 = 127 and column 18 gives
    // 0.
    edge.truth.col(x).setTo(std::clamp(255 * (border + 8 - x) / 8, 0, 255));
  }
  CompositeOver(cv::Mat(size, CV_8UC3, cv::Scalar(subject)), edge.truth, edge.plate, edge.frame);
  SoftKeyAlpha(edge.frame, edge.plate, 26, 0, edge.key);
  RefineAlpha(edge.frame, edge.key, 2, 1e-2, edge.refined);
  return edge;
}
