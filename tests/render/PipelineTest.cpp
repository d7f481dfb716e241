/*
 * Runs RunPipeline from a numbered source through a step that adds one to a slow sink, and
 * compares the sink's log of events with what one thread would have produced. Each frame carries
 * its number in its pixels and each sound packet is known by its address, so a loss, a swap or a
 * repeat shows up in the log. The tests cover order, dropping in live mode, and the end after a
 * failure or a stop. A source gives its packets away as it is read, so each run gets a new source
 * and sink.
 */
#include "render/Pipeline.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "render/Errors.h"
#include "render/media/Packet.h"

namespace {

// Not a multiple of 3, so the closing sound packet, number 40, is distinct from the last regular
// one, number 39. Numbers up to 40 also fit in a pixel's byte.
constexpr int Frames = 40;

// Frames whose every pixel is their number, with a sound packet before every third one and
// one after the last. Packets carry nothing: each is told by its address, all made beforehand so
// that no address is used twice.
class CountingSource : public FrameSource {
 public:
  explicit CountingSource(int failAt = -1) : failAt_(failAt) {
    // One packet more than there are frames: the extra one, at index 40, is for the sound after
    // the last frame.
    for (int number = 0; number <= Frames; ++number) {
      packets_.push_back(AllocatePacket());
      addresses_.push_back(packets_.back().get());
    }
  }

  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound) override {
    if (next_ == failAt_) throw std::runtime_error("damaged");
    // This comes before the end check so that packet 40 goes out with the call that returns false.
    // The pointer may be null when no sound is wanted.
    if (sound && (next_ % 3 == 0 || next_ == Frames)) sound->push_back(std::move(packets_[next_]));
    if (next_ == Frames) return false;
    frame.image.create(2, 3, CV_8UC3);
    frame.image.setTo(cv::Scalar::all(next_));
    frame.timestamp = 100 + 7 * next_;
    ++next_;
    return true;
  }

  // The frame number a sound packet came before; -1 for one this source did not make.
  int NumberOf(const AVPacket* packet) const {
    // The addresses are compared and not followed, so the lookup still works after the packet has
    // been moved out of packets_.
    const auto found = std::find(addresses_.begin(), addresses_.end(), packet);
    return found == addresses_.end() ? -1 : static_cast<int>(found - addresses_.begin());
  }

 private:
  int failAt_;
  int next_ = 0;
  std::vector<PacketPtr> packets_;
  std::vector<const AVPacket*> addresses_;
};

// Writes slowly and unevenly, as a heavy encoder does, and remembers what came in which order.
class RecordingSink : public FrameSink {
 public:
  explicit RecordingSink(const CountingSource& source) : source_(source) {}

  void WriteFrame(const VideoFrame& frame) override {
    Pause();
    // The last pixel of the 2-row, 3-column image, read after the step has run.
    events.push_back("frame " + std::to_string(frame.image.at<cv::Vec3b>(1, 2)[0]) + " at " +
                     std::to_string(frame.timestamp));
  }
  void WriteSound(PacketPtr packet) override {
    events.push_back("sound " + std::to_string(source_.NumberOf(packet.get())));
  }
  void Finish() override { events.push_back("finish"); }

  std::vector<std::string> events;

 private:
  void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(random_() % 2000)); }
  // A reference, so the source must outlive the sink.
  const CountingSource& source_;
  std::minstd_rand random_{5};
};

// Sets the image alone, while the expected events hold the source's timestamps: those must reach
// the sink by way of the pipeline.
const KeyStep AddOne = [](const VideoFrame& frame, VideoFrame& out) {
  cv::add(frame.image, 1, out.image);
};

// What the sink logs for source frame i: for i = 2, pixel 2 + 1 and time 100 + 14 give "frame 3 at
// 114".
std::string FrameEvent(int i) {
  return "frame " + std::to_string(i + 1) + " at " + std::to_string(100 + 7 * i);
}

TEST(Pipeline, StagedKeepsTheOrderOfFramesAndSoundOfOneThread) {
  std::vector<std::string> expected;
  for (int i = 0; i <= Frames; ++i) {
    // Sound precedes the frame of the same number, so the log ends with sound 39, frame 40 at 373,
    // sound 40, finish.
    if (i % 3 == 0 || i == Frames) expected.push_back("sound " + std::to_string(i));
    if (i < Frames) expected.push_back(FrameEvent(i));
  }
  expected.push_back("finish");
  for (const PipelineMode mode : {PipelineMode::OneThread, PipelineMode::Staged}) {
    SCOPED_TRACE(mode == PipelineMode::Staged ? "staged" : "one thread");
    CountingSource source;
    RecordingSink sink(source);
    int64_t reported = 0;
    Work work;
    work.advance = [&](int64_t done, int64_t) { reported = done; };
    const PipelineCounts counts = RunPipeline(source, AddOne, sink, true, mode, work);
    EXPECT_EQ(counts.written, Frames);
    EXPECT_EQ(counts.dropped, 0);
    EXPECT_EQ(reported, Frames);
    EXPECT_EQ(sink.events, expected);
  }
}

TEST(Pipeline, LiveDropsFramesForNewerOnesButKeepsTheirOrderAndAllTheSound) {
  CountingSource source;
  RecordingSink sink(source);
  const PipelineCounts counts = RunPipeline(source, AddOne, sink, true, PipelineMode::Live, Work{});

  // The source outruns the slow sink, so most frames give way; the last one never does.
  EXPECT_GT(counts.dropped, 0);
  EXPECT_EQ(counts.written + counts.dropped, Frames);
  std::vector<std::string> frames, sound;
  for (const std::string& event : sink.events) {
    if (event.rfind("frame", 0) == 0) frames.push_back(event);
    if (event.rfind("sound", 0) == 0) sound.push_back(event);
  }
  EXPECT_EQ(frames.size(), static_cast<size_t>(counts.written));
  EXPECT_EQ(frames.back(), FrameEvent(Frames - 1));
  // substr(6) skips "frame " and stoi stops at the next space. Numbers are compared because as
  // text "10" would sort before "9".
  EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.substr(6)) < std::stoi(b.substr(6));
  }));
  std::vector<std::string> allSound;
  for (int i = 0; i <= Frames; i += 3) allSound.push_back("sound " + std::to_string(i));
  allSound.push_back("sound " + std::to_string(Frames));
  EXPECT_EQ(sound, allSound);
  EXPECT_EQ(sink.events.back(), "finish");
}

TEST(Pipeline, AFailingStepOrAStopEndsItWithoutFinishing) {
  struct Case {
    std::string name;
    int failAt;
    int stopAfter;
  };
  const Case cases[] = {{"the source fails", 17, -1}, {"a stop is requested", -1, 1}};
  for (const PipelineMode mode :
       {PipelineMode::OneThread, PipelineMode::Staged, PipelineMode::Live}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", mode " + std::to_string(static_cast<int>(mode)));
      CountingSource source(c.failAt);
      RecordingSink sink(source);
      int64_t done = 0;
      Work work;
      work.advance = [&](int64_t frames, int64_t) { done = frames; };
      // done starts at 0, so a stopAfter of -1 never matches and 1 matches once the first frame is
      // reported.
      work.stopRequested = [&] { return done == c.stopAfter; };
      if (c.failAt >= 0) {
        EXPECT_THROW(RunPipeline(source, AddOne, sink, false, mode, work), std::runtime_error);
      } else {
        EXPECT_THROW(RunPipeline(source, AddOne, sink, false, mode, work), Interrupted);
      }
      // The run may end before anything was written, and back() needs a non-empty list.
      EXPECT_TRUE(sink.events.empty() || sink.events.back() != "finish");
    }
  }
}

}  // namespace
