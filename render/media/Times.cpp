/*
 * Parses durations, and cuts a source to a window by reading forward, passing over what comes
 * before the start and sorting the sound packets met on the way. One window is set in seconds and
 * moves its timestamps to start at 0; the other is set in frame indexes and leaves them alone.
 * Both hold their bounds in video ticks and rescale them to a packet's own stream before
 * comparing. Lead frames must be asked for before the first ordinary read, which passes over those
 * still left.
 */
#include "render/media/Times.h"

#include <cmath>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include "render/media/InputFile.h"
#include "render/media/SourceStreams.h"

std::optional<double> ParseSeconds(const std::string& text) {
  int64_t microseconds = 0;
  // The final 1 asks for a duration rather than a date: "12.5" gives 12500000 microseconds,
  // returned as 12.5.
  if (text.empty() || av_parse_time(&microseconds, text.c_str(), 1) < 0 || microseconds < 0) {
    return std::nullopt;
  }
  return microseconds / 1e6;
}

TimeWindow::TimeWindow(FrameSource& frames, const InputFile& file, double start,
                       std::optional<double> end, std::function<void()> passing)
    : frames_(frames), file_(file), start_(start), end_(end), passing_(std::move(passing)) {}

bool TimeWindow::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  std::vector<PacketPtr> met;
  std::vector<PacketPtr>* metOrNone = sound ? &met : nullptr;
  while (frames_.Read(frame, metOrNone)) {
    // The first frame's timestamp need not be 0. With ticks of 1/1000 s, a first frame at 40 and a
    // start of 2 s give 2040, and the frame at 2040 leaves as 0.
    if (!startTicks_) {
      const double tick = file_.SecondsPerTick();
      startTicks_ = frame.timestamp + std::llround(start_ / tick);
      if (end_) endTicks_ = frame.timestamp + std::llround(*end_ / tick);
    }
    if (endTicks_ && frame.timestamp >= *endTicks_) break;
    // Comes before the start test because packets met with a frame passed over may already start
    // inside the window.
    PassSound(met, sound);
    if (frame.timestamp < *startTicks_) {
      passing_();
      continue;
    }
    frame.timestamp -= *startTicks_;
    return true;
  }
  // Packets met along with the frame that ended the loop can still start before the end.
  PassSound(met, sound);
  return false;
}

// Sound from before the first frame waits for it; after that, a packet goes when it starts
// inside the window, its times moved with the frames'.
void TimeWindow::PassSound(std::vector<PacketPtr>& met, std::vector<PacketPtr>* sound) const {
  if (!sound || !startTicks_) return;
  const SourceStreams streams = StreamsOf(file_);
  const AVRational video = streams.video.time_base;
  for (PacketPtr& packet : met) {
    const AVRational own = streams.format.streams[packet->stream_index]->time_base;
    const int64_t shift = av_rescale_q(*startTicks_, video, own);
    // A packet without a pts cannot be placed in time, so it passes untested.
    if (packet->pts != AV_NOPTS_VALUE) {
      if (packet->pts < shift) continue;
      if (endTicks_ && packet->pts >= av_rescale_q(*endTicks_, video, own)) continue;
      packet->pts -= shift;
    }
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    sound->push_back(std::move(packet));
  }
  met.clear();
}

namespace {

// Packets are interleaved by time only roughly: sound that starts before a frame can come in the
// file a few frames after it.
constexpr int LateSoundFrames = 8;

}  // namespace

// The lead cannot reach before frame 0: with first 3 and lead 8 it becomes 3.
FrameWindow::FrameWindow(InputFile& file, int64_t first, int64_t last,
                         std::function<void()> passing, int64_t lead)
    : file_(file),
      first_(first),
      last_(last),
      passing_(std::move(passing)),
      lead_(std::min(lead, first)) {}

void FrameWindow::Early(std::vector<PacketPtr>& met, int64_t timestamp) {
  for (PacketPtr& packet : met) early_.push_back(std::move(packet));
  met.clear();
  // What starts before a frame passed over is before the window too.
  std::vector<PacketPtr> waiting;
  // Needs a separate vector: Keep appends to its target while walking its input, then clears the
  // input.
  Keep(early_, waiting, timestamp, std::nullopt);
  early_ = std::move(waiting);
}

bool FrameWindow::PassTo(int64_t until, std::vector<PacketPtr>* sound) {
  while (!ended_ && next_ < until) {
    passing_();
    int64_t passed = 0;
    if (!file_.Skip(sound, &passed)) {
      ended_ = true;
      break;
    }
    ++next_;
    if (sound) Early(*sound, passed);
  }
  return !ended_;
}

bool FrameWindow::ReadLead(VideoFrame& frame, bool sound) {
  std::vector<PacketPtr> met;
  std::vector<PacketPtr>* metOrNone = sound ? &met : nullptr;
  // With first 10 and lead 3, frames 0 to 6 are passed over and 7, 8 and 9 are given; the next
  // call returns false.
  if (!PassTo(first_ - lead_, metOrNone) || next_ >= first_) return false;
  passing_();
  if (!file_.Read(frame, metOrNone)) {
    ended_ = true;
    return false;
  }
  ++next_;
  if (sound) Early(met, frame.timestamp);
  return true;
}

bool FrameWindow::Read(VideoFrame& frame, std::vector<PacketPtr>* sound) {
  if (ended_) return false;
  std::vector<PacketPtr> met;
  std::vector<PacketPtr>* metOrNone = sound ? &met : nullptr;
  if (!PassTo(first_, metOrNone)) return false;
  if (next_ > last_) {
    FinishSound(sound);
    ended_ = true;
    return false;
  }
  const bool read = file_.Read(frame, metOrNone);
  // For frame 0 start_ stays empty, so sound that starts before the first picture is kept.
  if (read && next_ == first_ && first_ > 0) start_ = frame.timestamp;
  if (sound) {
    for (PacketPtr& packet : met) early_.push_back(std::move(packet));
    Keep(early_, held_, start_, std::nullopt);
    // A decoder that holds frames back has the file read ahead of the frame it gives: sound
    // that starts after this frame waits until the window's end is known.
    if (read) {
      std::vector<PacketPtr> later;
      Keep(held_, *sound, std::nullopt, frame.timestamp, &later);
      held_ = std::move(later);
    } else {
      Keep(held_, *sound, std::nullopt, std::nullopt);
    }
  }
  ++next_;
  ended_ = !read;
  return read;
}

void FrameWindow::FinishSound(std::vector<PacketPtr>* sound) {
  if (!sound) return;
  std::vector<PacketPtr>& met = held_;
  int64_t end = 0;
  // The time of the frame after the window is the sound's end; without such a frame, everything
  // from start_ on is kept.
  if (!file_.Skip(&met, &end)) {
    Keep(met, *sound, start_, std::nullopt);
    return;
  }
  for (int frame = 0; frame < LateSoundFrames; ++frame) {
    if (!file_.Skip(&met)) break;
  }
  Keep(met, *sound, start_, end);
}

void FrameWindow::Keep(std::vector<PacketPtr>& met, std::vector<PacketPtr>& kept,
                       std::optional<int64_t> from, std::optional<int64_t> until,
                       std::vector<PacketPtr>* after) const {
  const SourceStreams streams = StreamsOf(file_);
  const AVRational video = streams.video.time_base;
  for (PacketPtr& packet : met) {
    if (!packet) continue;
    const AVRational own = streams.format.streams[packet->stream_index]->time_base;
    if (packet->pts != AV_NOPTS_VALUE) {
      // The start is included and the end is not, so a packet exactly on the border between two
      // runs goes to the later one only.
      if (from && packet->pts < av_rescale_q(*from, video, own)) continue;
      if (until && packet->pts >= av_rescale_q(*until, video, own)) {
        if (after) after->push_back(std::move(packet));
        continue;
      }
    }
    kept.push_back(std::move(packet));
  }
  met.clear();
}
