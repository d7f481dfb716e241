#include "render/Pipeline.h"

#include <vector>

#include "render/Errors.h"

int64_t RunPipeline(InputFile& input, Keyer& keyer, Backdrop* backdrop, OutputFile& output,
                    bool sound, const PipelineEvents& events) {
  const cv::Mat none;
  VideoFrame frame;
  std::vector<PacketPtr> packets;
  int64_t written = 0;
  for (;;) {
    if (events.stopRequested()) throw Interrupted();
    const bool more = input.Read(frame, sound ? &packets : nullptr);
    for (PacketPtr& packet : packets) output.WriteSound(std::move(packet));
    packets.clear();
    if (!more) break;
    output.WriteFrame(keyer.Key(frame.image, backdrop ? backdrop->Next() : none), frame.timestamp);
    events.advance(++written);
  }
  output.Finish();
  return written;
}
