#include <algorithm>

#include <gtest/gtest.h>

#include "matte/Refine.h"
#include "support/OracleSizes.h"
#include "support/TestImages.h"

namespace {

// The guided filter the plain way, every window of the whole frame in double precision: what the
// tiled filter must give.
cv::Mat GuidedByWholeFrame(const cv::Mat& frame, const cv::Mat& alpha, int radius, double eps) {
  cv::Mat grey(frame.size(), CV_64F), input;
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
      grey.at<double>(y, x) = (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255;
    }
  }
  alpha.convertTo(input, CV_64F, 1.0 / 255);
  // The mean over each window, cut short at the frame's edges.
  const auto mean = [&](const cv::Mat& m) {
    cv::Mat out(m.size(), CV_64F);
    for (int y = 0; y < m.rows; ++y) {
      for (int x = 0; x < m.cols; ++x) {
        const cv::Rect window = cv::Rect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1) &
                                cv::Rect(0, 0, m.cols, m.rows);
        out.at<double>(y, x) = cv::mean(m(window))[0];
      }
    }
    return out;
  };
  const cv::Mat meanGrey = mean(grey), meanInput = mean(input);
  const cv::Mat variance = mean(grey.mul(grey)) - meanGrey.mul(meanGrey);
  const cv::Mat covariance = mean(grey.mul(input)) - meanGrey.mul(meanInput);
  const cv::Mat slope = covariance / (variance + eps);
  const cv::Mat offset = meanInput - slope.mul(meanGrey);
  cv::Mat q = mean(slope).mul(grey) + mean(offset), out;
  q.convertTo(out, CV_8U, 255);
  return out;
}

TEST(Refine, AgreesWithTheGuidedFilterOfTheWholeFrame) {
  cv::RNG rng(21);
  for (const cv::Size& size : OracleSizes) {
    for (int radius : {1, 2, 5, 9}) {
      SCOPED_TRACE(cv::format("%d x %d, radius %d", size.width, size.height, radius));
      // A textured frame and a blob with a few specks: flat stretches, so that some tiles are
      // skipped, some cut by the frame's edge and some only near an edge in their reach. In a
      // wide frame the blob is wide too, so that its edges need long rows of tiles.
      const cv::Mat frame = RandomPicture(size, rng);
      cv::Mat alpha(size, CV_8UC1, cv::Scalar(0));
      alpha(cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height),
                     std::max(20, size.width - 40), 12) &
            cv::Rect(cv::Point(), size))
          .setTo(255);
      for (int i = 0; i < 3; ++i) {
        alpha.at<uchar>(rng.uniform(0, size.height), rng.uniform(0, size.width)) = 100;
      }
      const double eps = rng.uniform(1e-3, 1e-1);
      cv::Mat refined, difference;
      RefineAlpha(frame, alpha, radius, eps, refined);
      // Single against double precision: a sample may round the other way.
      cv::absdiff(refined, GuidedByWholeFrame(frame, alpha, radius, eps), difference);
      double largest;
      cv::minMaxLoc(difference, nullptr, &largest);
      EXPECT_LE(largest, 1);
      // In place gives the same.
      RefineAlpha(frame, alpha, radius, eps, alpha);
      EXPECT_TRUE(SameImage(alpha, refined));
    }
  }
}

TEST(Refine, PullsTheKeysEdgeTowardsTheFramesAndKeepsFlatAlpha) {
  // The frame steps from dark to bright at column 20; the key steps a pixel late, at 21.
  const cv::Size size(40, 16);
  cv::Mat frame(size, CV_8UC3, cv::Scalar(30, 30, 30)), alpha(size, CV_8UC1, cv::Scalar(0));
  frame.colRange(20, 40).setTo(cv::Scalar(220, 220, 220));
  alpha.colRange(21, 40).setTo(255);
  for (int radius : {2, 4}) {
    SCOPED_TRACE(radius);
    cv::Mat refined;
    RefineAlpha(frame, alpha, radius, 1e-3, refined);
    // The bright column the key missed is now more subject than scene; the dark one stays scene.
    EXPECT_GE(refined.at<uchar>(8, 20), 128);
    EXPECT_LT(refined.at<uchar>(8, 19), 64);
    EXPECT_EQ(cv::countNonZero(refined.colRange(0, 6)), 0);
    EXPECT_EQ(cv::countNonZero(refined.colRange(34, 40) != 255), 0);
  }
}

}  // namespace
