#include "keying/Capture.h"

#include <gtest/gtest.h>

#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

TEST(ConformFrame, EveryFrameBecomesEightBitColourOfTheRunSize) {
  const cv::Size size(8, 6);
  struct Case {
    const char* name;
    cv::Mat decoded;
    cv::Vec3b corner;
  };
  const Case cases[] = {
      {"colour frame", cv::Mat(size, CV_8UC3, cv::Scalar(1, 2, 3)), {1, 2, 3}},
      {"grey frame", cv::Mat(size, CV_8UC1, cv::Scalar(9)), {9, 9, 9}},
      {"frame with alpha", cv::Mat(size, CV_8UC4, cv::Scalar(1, 2, 3, 4)), {1, 2, 3}},
      {"16-bit frame", cv::Mat(size, CV_16UC3, cv::Scalar(256 * 5, 256 * 6, 256 * 7)), {5, 6, 7}},
      {"two-plane raw frame", cv::Mat(size, CV_8UC2, cv::Scalar(40, 80)), {40, 40, 40}},
      {"raw buffer in one row", cv::Mat(1, 96, CV_8UC1, cv::Scalar(70)), {70, 70, 70}},
      {"larger frame", cv::Mat(cv::Size(16, 12), CV_8UC3, cv::Scalar(4, 5, 6)), {4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat frame;
    ConformFrame(c.decoded, size, frame);
    ASSERT_EQ(frame.type(), CV_8UC3);
    ASSERT_EQ(frame.size(), size);
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), c.corner);
  }
}

TEST(OpenCvSources, ReadsEveryFrameOfAFileExactlyThenEnds) {
  ScratchFolder folder;
  const std::vector<cv::Mat> frames = SceneFrames(3);
  WriteVideo("clip.avi", frames);
  OpenCvSources sources;

  CapturePtr capture = sources.OpenFile("clip.avi");

  ASSERT_TRUE(capture);
  for (const cv::Mat& expected : frames) {
    const IplImage* frame = capture->QueryFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->origin, IPL_ORIGIN_TL);
    EXPECT_TRUE(SameImage(cv::cvarrToMat(frame), expected));
  }
  EXPECT_EQ(capture->QueryFrame(), nullptr);
}

TEST(OpenCvSources, NamesAreFilesNeverProtocols) {
  ScratchFolder folder;
  WriteVideo("clip.avi", SceneFrames(2));
  // A file whose name reads as FFmpeg's concatenation of clip.avi with itself.
  WriteVideo("three.avi", SceneFrames(3));
  std::filesystem::rename("three.avi", "concat:clip.avi|clip.avi");
  OpenCvSources sources;

  CapturePtr capture = sources.OpenFile("concat:clip.avi|clip.avi");

  ASSERT_TRUE(capture);
  int frames = 0;
  while (capture->QueryFrame()) ++frames;
  EXPECT_EQ(frames, 3);
  for (const char* path : {"file:clip.avi", "pipe:0", ""}) {
    EXPECT_FALSE(sources.OpenFile(path)) << path;
  }
}

}  // namespace
