#pragma once
// The road of every frame: read from the source, keyed, written to the sink, with the source's
// sound carried alongside in order. Staged, the three steps run on their own threads joined by
// small queues, so that decoding, keying and encoding overlap; frame order is kept either way.
// Live, the source is read on its own thread at its own pace and only its newest frame is keyed:
// a slow consumer makes frames drop, never the delay grow.

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

#include "render/Work.h"
#include "render/media/FrameStream.h"

// Turns one frame into what the sink writes: out's image, or its planes when it has them. out is a
// frame given back from earlier, whose buffers are reused where they fit.
using KeyStep = std::function<void(const VideoFrame& frame, VideoFrame& out)>;

enum class PipelineMode { OneThread, Staged, Live };

struct PipelineCounts {
  int64_t written = 0;
  int64_t dropped = 0;  // live frames passed over for a newer one; their sound is kept
};

// Advances work by the frames written (and dropped). Throws what a step throws, or Interrupted when
// a stop is requested; either way every thread it started has ended.
PipelineCounts RunPipeline(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                           PipelineMode mode, const Work& work);
