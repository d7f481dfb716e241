/*
 * Sends numbered frames through a step that adds one into a recording sink, on one thread and
 * staged, and compares the sink's list of events. Pixel value, timestamp and packet number all
 * derive from the frame's number, so a frame that is lost, swapped or set beside the wrong sound
 * gives a differing string. A second test checks that an exception or a stop request ends the run
 * without a finish event.
 */
#include "render/Pipeline.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "media/Owners.h"
#include "render/Errors.h"

namespace {

constexpr int Frames = 40;

// Frames whose every pixel is their number, with a sound packet before every third one and
// one after the last.
class CountingSource : public FrameSource {
 public:
  explicit CountingSource(int failAt = -1) : failAt_(failAt) {}

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override {
    // Counting starts at 0, so the default of -1 never matches.
    if (next_ == failAt_) throw std::runtime_error("damaged");
    // With 40 frames, packets 0, 3 and so on up to 39 precede their frames; 40 is no multiple of
    // three, so the trailing packet needs the second condition.
    if (sound && (next_ % 3 == 0 || next_ == Frames)) sound->push_back(SoundPacket(next_));
    if (next_ == Frames) return false;
    frame.image.create(2, 3, CV_8UC3);
    frame.image.setTo(cv::Scalar::all(next_));
    frame.timestamp = 100 + 7 * next_;
    ++next_;
    return true;
  }

 private:
  static PacketPtr SoundPacket(int number) {
    PacketPtr packet = AllocatePacket();
    packet->pts = number;
    return packet;
  }

  int failAt_;
  int next_ = 0;
};

// Writes slowly and unevenly, as a heavy encoder does, and remembers what came in which order.
class RecordingSink : public FrameSink {
 public:
  void WriteFrame(const cv::Mat& image, int64_t timestamp) override {
    // The pixel is read only after the wait, so a buffer overwritten in the meantime would show a
    // wrong number.
    Pause();
    events.push_back("frame " + std::to_string(image.at<cv::Vec3b>(1, 2)[0]) + " at " +
                     std::to_string(timestamp));
  }
  void WriteSound(PacketPtr packet) override {
    events.push_back("sound " + std::to_string(packet->pts));
  }
  void Finish() override { events.push_back("finish"); }

  std::vector<std::string> events;

 private:
  void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(random_() % 2000)); }
  std::minstd_rand random_{5};
};

const KeyStep AddOne = [](const cv::Mat& frame, cv::Mat& out) { cv::add(frame, 1, out); };

TEST(Pipeline, StagedKeepsTheOrderOfFramesAndSoundOfOneThread) {
  std::vector<std::string> runs[2];
  for (const bool staged : {false, true}) {
    CountingSource source;
    RecordingSink sink;
    int64_t reported = 0;
    const int64_t written =
        RunPipeline(source, AddOne, sink, true, staged,
                    {[&](int64_t done) { reported = done; }, [] { return false; }});
    EXPECT_EQ(written, Frames);
    EXPECT_EQ(reported, Frames);
    runs[staged] = sink.events;
  }
  std::vector<std::string> expected;
  for (int i = 0; i <= Frames; ++i) {
    if (i % 3 == 0 || i == Frames) expected.push_back("sound " + std::to_string(i));
    if (i < Frames) {
      // Frame 0 becomes "frame 1 at 100" and frame 39 "frame 40 at 373": the step changes the
      // pixels, not the timestamp.
      expected.push_back("frame " + std::to_string(i + 1) + " at " + std::to_string(100 + 7 * i));
    }
  }
  expected.push_back("finish");
  EXPECT_EQ(runs[0], expected);
  EXPECT_EQ(runs[1], expected);
}

TEST(Pipeline, AFailingStepOrAStopEndsItWithoutFinishing) {
  struct Case {
    std::string name;
    int failAt;
    int stopAfter;
  };
  const Case cases[] = {{"the source fails", 17, -1}, {"a stop is requested", -1, 9}};
  for (const bool staged : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (staged ? ", staged" : ", one thread"));
      CountingSource source(c.failAt);
      RecordingSink sink;
      int64_t done = 0;
      // The stop holds only while the last reported count is exactly 9.
      const PipelineEvents events{[&](int64_t frames) { done = frames; },
                                  [&] { return done == c.stopAfter; }};
      if (c.failAt >= 0) {
        EXPECT_THROW(RunPipeline(source, AddOne, sink, false, staged, events), std::runtime_error);
      } else {
        EXPECT_THROW(RunPipeline(source, AddOne, sink, false, staged, events), Interrupted);
      }
      // Something must have reached the sink before the end; back() on an empty vector would be
      // undefined.
      ASSERT_FALSE(sink.events.empty());
      EXPECT_NE(sink.events.back(), "finish");
    }
  }
}

}  // namespace
