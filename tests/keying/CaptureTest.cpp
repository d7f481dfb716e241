/*
 * Checks ConformFrame on frames built in memory, and the captures of OpenCvSources on clips whose
 * frames are known beforehand. The file tests share one path: write a clip under a relative name
 * in a scratch folder, open it, pull frames with QueryFrame until it returns null, and compare
 * them with the originals. A capture reads ahead of its consumer, so the cases vary pace, seek
 * position and closing moment to catch frames lost, repeated or overwritten. Comparison is exact,
 * so clips have to be stored without loss.
 */
#include "keying/Capture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "support/Commands.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

// The index of the frame the image equals, or -1.
int FrameIndex(const std::vector<cv::Mat>& frames, const IplImage* image) {
  // The first match wins, so the source frames must differ from one another for an index to
  // identify one.
  for (size_t i = 0; i < frames.size(); ++i) {
    if (SameImage(cv::cvarrToMat(image), frames[i])) return static_cast<int>(i);
  }
  // No expected order contains -1, so a frame that matches nothing fails the comparison of orders.
  return -1;
}

TEST(ConformFrame, EveryFrameBecomesEightBitColourOfTheRunSize) {
  const cv::Size size(8, 6);
  struct Case {
    const char* name;
    cv::Mat decoded;
    // One pixel is enough to check because every decoded picture is a single flat colour.
    cv::Vec3b corner;
  };
  // The 16-bit case must be scaled down, not clipped: 256 * 5 = 1280 becomes 5, where saturation
  // would give 255. The one-row buffer holds 96 bytes, two for each of the 8 * 6 = 48 pixels. In
  // the two-plane case the grey comes from the first channel, 40, and the 80 is dropped.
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
    // Fatal, because reading a cv::Vec3b below is valid only on a three-channel 8-bit picture that
    // has pixels.
    ASSERT_EQ(frame.type(), CV_8UC3);
    ASSERT_EQ(frame.size(), size);
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), c.corner);
  }
}

TEST(OpenCvSources, ReadsEveryFrameOfAFileExactlyThenEnds) {
  ScratchFolder folder;
  const std::vector<cv::Mat> frames = SceneFrames(8);
  WriteVideo("clip.avi", frames);
  OpenCvSources sources;
  struct Case {
    const char* name;
    std::chrono::milliseconds work;  // what the consumer does with each frame
  };
  const Case cases[] = {
      {"consumer faster than the reader", std::chrono::milliseconds(0)},
      {"consumer slower than the reader", std::chrono::milliseconds(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);

    CapturePtr capture = sources.OpenFile("clip.avi");

    ASSERT_TRUE(capture);
    for (const cv::Mat& expected : frames) {
      const IplImage* frame = capture->QueryFrame();
      ASSERT_TRUE(frame);
      // Compared after the work, so a reader writing into a frame handed over shows.
      std::this_thread::sleep_for(c.work);
      // A cv::Mat has no origin field, so the pixel comparison alone would not notice an image
      // marked as bottom-up.
      EXPECT_EQ(frame->origin, IPL_ORIGIN_TL);
      EXPECT_TRUE(SameImage(cv::cvarrToMat(frame), expected));
    }
    EXPECT_EQ(capture->QueryFrame(), nullptr);
    EXPECT_EQ(capture->QueryFrame(), nullptr) << "the end stays the end";
  }
}

// Real footage comes in any width: odd, tiny, or not a multiple of a vector. scripts/memcheck
// runs this under Valgrind, which sees into FFmpeg's converters.
TEST(OpenCvSources, EveryFrameSizeReadsExactly) {
  ScratchFolder folder;
  OpenCvSources sources;
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 3), cv::Size(17, 9), cv::Size(33, 7),
                              cv::Size(70, 5), cv::Size(328, 240), cv::Size(345, 241)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    // Seeding from the area gives the same pictures on every run, so a failing size can be
    // reproduced.
    cv::RNG rng(size.area());
    const std::vector<cv::Mat> frames = {RandomPicture(size, rng), RandomPicture(size, rng)};
    // WriteClip, not WriteVideo: OpenCV's writer drops the last column and row of an odd size, and
    // 17x9 would not come back whole.
    WriteClip("clip.avi", frames);

    CapturePtr capture = sources.OpenFile("clip.avi");

    ASSERT_TRUE(capture);
    for (const cv::Mat& expected : frames) {
      const IplImage* frame = capture->QueryFrame();
      ASSERT_TRUE(frame);
      EXPECT_TRUE(SameImage(cv::cvarrToMat(frame), expected));
    }
    EXPECT_EQ(capture->QueryFrame(), nullptr);
  }
}

TEST(OpenCvSources, APropertyChangeReachesTheFileAfterTheFrameReadAhead) {
  ScratchFolder folder;
  const std::vector<cv::Mat> frames = SceneFrames(6);
  WriteVideo("clip.avi", frames);
  OpenCvSources sources;
  struct Case {
    const char* name;
    // Zero-based, so the property is set once afterFrame + 1 frames have been taken.
    int afterFrame;
    int property;
    double value;
    bool taken;
    std::vector<int> order;  // the frames the capture yields, by index in the file
  };
  // One frame is already read when the property changes, so it still comes out first. After frame
  // 2, a seek to 0 yields 3 and then 0; after frame 0, a seek to 3 yields 1 and then 3, skipping
  // 2. A refused setting must lose nothing.
  const Case cases[] = {
      {"back to the start", 2, cv::CAP_PROP_POS_FRAMES, 0, true, {0, 1, 2, 3, 0, 1, 2, 3, 4, 5}},
      {"forward past a frame", 0, cv::CAP_PROP_POS_FRAMES, 3, true, {0, 1, 3, 4, 5}},
      {"a setting the file refuses", 1, cv::CAP_PROP_CONVERT_RGB, 0, false, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePtr capture = sources.OpenFile("clip.avi");
    ASSERT_TRUE(capture);
    std::vector<int> order;

    while (const IplImage* frame = capture->QueryFrame()) {
      // Stops at 13 entries, above the longest expected order of 10, so a capture that keeps
      // rewinding fails instead of looping forever.
      if (order.size() > 2 * frames.size()) break;
      order.push_back(FrameIndex(frames, frame));
      // Counts frames taken instead of looking at the frame's index: the count passes this value
      // once, while index 2 comes round again after the rewind and would trigger another seek.
      if (static_cast<int>(order.size()) == c.afterFrame + 1) {
        EXPECT_EQ(capture->SetProperty(c.property, c.value), c.taken);
      }
    }

    EXPECT_EQ(order, c.order);
  }
}

// A hang here is a reader left blocked; the test's timeout catches it.
TEST(OpenCvSources, ACaptureClosesAtAnyPointOfAFile) {
  ScratchFolder folder;
  WriteVideo("clip.avi", SceneFrames(4));
  OpenCvSources sources;
  struct Case {
    const char* name;
    int queries;
  };
  const Case cases[] = {
      {"before the first frame", 0},
      {"with the reader waiting for room", 2},
      {"at the end", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePtr capture = sources.OpenFile("clip.avi");
    ASSERT_TRUE(capture);
    // The clip has four frames, so the fifth query, made only in the last case, must return null.
    for (int i = 0; i < c.queries; ++i) EXPECT_EQ(capture->QueryFrame() != nullptr, i < 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reader reaches its wait

    capture.reset();
  }
}

TEST(OpenCvSources, NamesAreFilesNeverProtocols) {
  ScratchFolder folder;
  WriteVideo("clip.avi", SceneFrames(2));
  // A file whose name reads as FFmpeg's concatenation of clip.avi with itself.
  WriteVideo("three.avi", SceneFrames(3));
  // The clip is written under a plain name first, so the writer never has to interpret the odd
  // one.
  std::filesystem::rename("three.avi", "concat:clip.avi|clip.avi");
  OpenCvSources sources;

  CapturePtr capture = sources.OpenFile("concat:clip.avi|clip.avi");

  ASSERT_TRUE(capture);
  int frames = 0;
  while (capture->QueryFrame()) ++frames;
  // Three frames prove the literal file was opened; joining the two-frame clip.avi to itself would
  // give four.
  EXPECT_EQ(frames, 3);
  // No file bears these literal names. As an FFmpeg protocol, the first would open the existing
  // clip and the second would read standard input.
  for (const char* path : {"file:clip.avi", "pipe:0", ""}) {
    EXPECT_FALSE(sources.OpenFile(path)) << path;
  }
}

}  // namespace
