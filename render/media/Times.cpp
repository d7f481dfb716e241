/*
 * Turns duration text into seconds and cuts a stream of frames and sound to a window. The first
 * frame read fixes both limits in video ticks, so they count from that frame's timestamp and not
 * from zero. Each later read passes over frames before the start, ends at the limit, and filters
 * the sound met on the way through PassSound, which needs those limits set.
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
  // The final 1 asks for a duration, not a date: "12.5" gives 12500000 microseconds, returned as
  // 12.5.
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
    if (!startTicks_) {
      const double tick = file_.SecondsPerTick();
      // With a first timestamp of 100, ticks of 0.04 s and a start of 2 s, this is 150, and frame
      // 150 leaves as 0.
      startTicks_ = frame.timestamp + std::llround(start_ / tick);
      if (end_) endTicks_ = frame.timestamp + std::llround(*end_ / tick);
    }
    if (endTicks_ && frame.timestamp >= *endTicks_) break;
    PassSound(met, sound);
    if (frame.timestamp < *startTicks_) {
      passing_();
      continue;
    }
    frame.timestamp -= *startTicks_;
    return true;
  }
  // Sound read along with the frame that ended the loop may still belong inside the window.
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
    // Sound streams have their own time bases, so the limits are rescaled before they are compared
    // or subtracted.
    const int64_t shift = av_rescale_q(*startTicks_, video, own);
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
