#pragma once
// The road of every frame: read from the source, keyed, written to the sink, with the source's
// sound carried alongside in order. Staged, the three steps run on their own threads joined by
// small queues, so that decoding, keying and encoding overlap; frame order is kept either way.

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

#include "media/FrameStream.h"

// Turns one frame into what the sink writes; out is reused when it fits.
using KeyStep = std::function<void(const cv::Mat& frame, cv::Mat& out)>;

struct PipelineEvents {
  std::function<void(int64_t done)> advance;
  std::function<bool()> stopRequested;
};

// Returns the frames written. Throws what a step throws, or Interrupted when a stop is requested;
// either way every thread it started has ended.
int64_t RunPipeline(FrameSource& source, const KeyStep& key, FrameSink& sink, bool sound,
                    bool staged, const PipelineEvents& events);
