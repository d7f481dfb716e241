/*
 * Runs a four-pixel row through both forms of Settle, one correcting an alpha and the other a
 * finished picture.
 */
#include <gtest/gtest.h>

#include "matte/GarbageMatte.h"
#include "support/TestImages.h"

TEST(GarbageMatte, BlackIsAlwaysBackgroundWhiteAlwaysSubjectGreyAsKeyed) {
  // One pixel a mask value; the key's own verdict on each is the opposite where it can be.
  const cv::Mat mask = (cv::Mat_<uchar>(1, 4) << 0, 255, 128, 1);
  const GarbageMatte garbage(mask);

  // The mask's 1 keeps its 200, so only an exact 0 forces background.
  cv::Mat alpha = (cv::Mat_<uchar>(1, 4) << 255, 0, 77, 200);
  garbage.Settle(alpha);
  const cv::Mat settled = (cv::Mat_<uchar>(1, 4) << 0, 255, 77, 200);
  EXPECT_TRUE(SameImage(alpha, settled));

  // Frame, backdrop and keyed share no colour, so each output pixel shows which picture it came
  // from.
  const cv::Mat frame(1, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat backdrop(1, 4, CV_8UC3, cv::Scalar(200, 100, 50));
  const cv::Mat keyed(1, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat out = keyed.clone();
  garbage.Settle(frame, backdrop, out);
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), backdrop.at<cv::Vec3b>(0, 0));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1), frame.at<cv::Vec3b>(0, 1));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 2), keyed.at<cv::Vec3b>(0, 2));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 3), keyed.at<cv::Vec3b>(0, 3));
}
