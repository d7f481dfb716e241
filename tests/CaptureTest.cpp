/*
 * Tests the way of a frame from decoder to consumer: ConformFrame brings decoded pictures to one
 * size and type, OpenCvSources opens files whose captures read ahead, and FrameHandOver passes
 * frames from a reader to the consumer. The file tests write a clip, read it back and compare its
 * pixels or the order of its frames. The hand-over tests put PacedSource in place of a file, so
 * that the test decides when a read may finish and the results do not depend on timing. That
 * source must be told to stop before its FrameHandOver is destroyed.
 */
#include "keying/Capture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "keying/FrameHandOver.h"
#include "support/Commands.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

// The index of the frame the image equals, or -1.
int FrameIndex(const std::vector<cv::Mat>& frames, const IplImage* image) {
  // The first match wins, so a caller that checks the order needs frames that all differ. A frame
  // that matches none gives -1, which no expected order contains.
  for (size_t i = 0; i < frames.size(); ++i) {
    if (SameImage(cv::cvarrToMat(image), frames[i])) return static_cast<int>(i);
  }
  return -1;
}

TEST(ConformFrame, EveryFrameBecomesEightBitColourOfTheRunSize) {
  const cv::Size size(8, 6);
  struct Case {
    const char* name;
    cv::Mat decoded;
    cv::Vec3b corner;
  };
  // The 16-bit values are multiples of 256, so 256 * 5 scales down to 5. The two-channel frame
  // takes its grey from the first channel, 40, and ignores the 80. The single row holds 96 bytes,
  // which is 8 * 6 pixels at two bytes each, and has to be laid out again as 6 rows before its 70
  // can become grey. The 16 x 12 frame is one flat colour, so shrinking it cannot change the
  // corner.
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
    // Type and size must hold before the corner is read: at<cv::Vec3b> does not check the element
    // type in a release build.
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
    // Seeding with the area gives the same pictures on every run, so a failure can be repeated.
    cv::RNG rng(size.area());
    const std::vector<cv::Mat> frames = {RandomPicture(size, rng), RandomPicture(size, rng)};
    // Written with WriteClip, since OpenCV's writer would drop the last column and row of an odd
    // size.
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
    // Counted from 0: with 2, the change is made once frames 0, 1 and 2 have been taken.
    int afterFrame;
    int property;
    double value;
    bool taken;
    std::vector<int> order;  // the frames the capture yields, by index in the file
  };
  // One frame is already read ahead when the property changes, and it still comes out. Going back
  // to 0 after frame 2 therefore yields 3 first and then 0 to 5; jumping to 3 after frame 0 yields
  // 1 first and then 3, 4, 5. A refused setting returns false and leaves the order as it was.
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
      // Ends the loop if the capture never does. The limit is 12 for 6 frames, above the longest
      // expected order of 10, so it cannot cut a right result short.
      if (order.size() > 2 * frames.size()) break;
      order.push_back(FrameIndex(frames, frame));
      // The list grows by one per frame, so this holds once and the property is set a single time
      // per capture.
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
    // The clip has 4 frames, so in the last case the fifth query must return null.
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
  // The file itself has 3 frames and clip.avi has 2, so a count of 3 shows that the name was taken
  // as it stands.
  std::filesystem::rename("three.avi", "concat:clip.avi|clip.avi");
  OpenCvSources sources;

  CapturePtr capture = sources.OpenFile("concat:clip.avi|clip.avi");

  ASSERT_TRUE(capture);
  int frames = 0;
  while (capture->QueryFrame()) ++frames;
  EXPECT_EQ(frames, 3);
  // The first name would reach an existing clip through FFmpeg's file protocol and the second
  // would read standard input; both must be refused, as must an empty name.
  for (const char* path : {"file:clip.avi", "pipe:0", ""}) {
    EXPECT_FALSE(sources.OpenFile(path)) << path;
  }
}

// A live source the test paces: frames numbered from 1, each read only once the test allows it.
class PacedSource {
 public:
  // Runs on the hand-over's reader. It announces itself idle before it waits, which is what wakes
  // AwaitReaderIdle, and the wait releases the mutex so that Allow, End or Fail can get in.
  bool Read(int& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return delivered_ < allowed_ || stop_ != Stop::None; });
    idle_ = false;
    // A stop is looked at before the allowance, so frames allowed but not yet read are dropped
    // once End or Fail is called.
    if (stop_ == Stop::Fail) throw std::runtime_error("the source failed");
    if (stop_ == Stop::End) return false;
    frame = ++delivered_;
    return true;
  }

  void Allow(int frames) {
    Change([&] { allowed_ += frames; });
  }
  void End() {
    Change([&] { stop_ = Stop::End; });
  }
  void Fail() {
    Change([&] { stop_ = Stop::Fail; });
  }
  // Waits until the reader has read every frame allowed and asks for more: the last one read is
  // then in the hand-over.
  void AwaitReaderIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // idle_ alone would not do: just after Allow the reader may still be asleep with idle_ true
    // from its last wait, and only delivered_ lagging behind allowed_ shows that work is left.
    changed_.wait(lock, [this] { return idle_ && delivered_ == allowed_; });
  }

 private:
  enum class Stop { None, End, Fail };

  template <typename Action>
  void Change(Action action) {
    {
      // Changing the state under the lock keeps the change from falling between a waiter's check
      // of its condition and its sleep, where the notification would be lost.
      std::lock_guard<std::mutex> lock(mutex_);
      action();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  // A running total, not what is left: after Allow(5) and Allow(1) it is 6.
  int allowed_ = 0;
  int delivered_ = 0;
  bool idle_ = false;
  Stop stop_ = Stop::None;
};

struct PacedHandOver {
  explicit PacedHandOver(HandOverPolicy policy)
      : frames(policy, [this](int& frame) { return source.Read(frame); }) {}
  // Lets a reader waiting on the source go before the hand-over joins it, also after a failed
  // check.
  ~PacedHandOver() { source.End(); }

  // Must stay declared before frames: members are destroyed in reverse order, so the source
  // outlives the hand-over whose reader calls it.
  PacedSource source;
  FrameHandOver<int> frames;
};

TEST(FrameHandOver, ASlowConsumerOfALiveSourceGetsItsNewestFrameAndNoBacklog) {
  PacedHandOver live(HandOverPolicy::KeepNewest);
  struct Step {
    int framesMeanwhile;  // read while the consumer was busy
    int taken;
  };
  // Frames 1 to 5 are read before the first take, which gets 5. One more gives 6, and 7, 8 and 9
  // leave only 9.
  const Step steps[] = {{5, 5}, {1, 6}, {3, 9}};
  int frame = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.taken);
    live.source.Allow(step.framesMeanwhile);
    // Without this wait Take could run while the reader is still on its way and return, say, frame
    // 3 of 5.
    live.source.AwaitReaderIdle();

    ASSERT_TRUE(live.frames.Take(frame));
    EXPECT_EQ(frame, step.taken);
  }
  live.source.End();
  EXPECT_FALSE(live.frames.Take(frame)) << "older frames were left waiting";
}

TEST(FrameHandOver, TheEndOrAnErrorOfTheSourceComesAfterItsFrames) {
  struct Case {
    const char* name;
    HandOverPolicy policy;
    bool fails;
  };
  const Case cases[] = {
      {"file that ends", HandOverPolicy::KeepEvery, false},
      {"file that fails", HandOverPolicy::KeepEvery, true},
      {"live source that ends", HandOverPolicy::KeepNewest, false},
      {"live source that fails", HandOverPolicy::KeepNewest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacedHandOver paced(c.policy);
    int frame = 0;
    for (int expected : {1, 2}) {
      // One frame is allowed per take, so even KeepNewest has nothing newer to replace it with and
      // both policies yield 1, then 2.
      paced.source.Allow(1);
      ASSERT_TRUE(paced.frames.Take(frame));
      EXPECT_EQ(frame, expected);
    }

    if (c.fails) {
      paced.source.Fail();
      // The reader's exception comes out of Take on the consumer's side, and only once: the takes
      // after it return false, as after a plain end.
      EXPECT_THROW(paced.frames.Take(frame), std::runtime_error);
    } else {
      paced.source.End();
    }

    EXPECT_FALSE(paced.frames.Take(frame));
    EXPECT_FALSE(paced.frames.Take(frame)) << "the end stays the end";
  }
}

}  // namespace
